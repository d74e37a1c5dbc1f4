#pragma once

#include <QUrl>
#include <functional>

namespace velmaro {

// Opens a web address in the default browser; false when the platform
// reports that it could not.
bool openInBrowser(const QUrl& url);

// Puts another opener in place of the browser while it lives (tests).
class ScopedWebOpener {
 public:
  using Opener = std::function<bool(const QUrl&)>;
  explicit ScopedWebOpener(Opener opener);
  ~ScopedWebOpener();
  ScopedWebOpener(const ScopedWebOpener&) = delete;
  ScopedWebOpener& operator=(const ScopedWebOpener&) = delete;

 private:
  Opener previous_;
};

}  // namespace velmaro
