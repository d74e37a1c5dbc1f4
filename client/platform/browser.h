#pragma once

#include <QUrl>

namespace velmaro {

// The user's default browser.
class Browser {
 public:
  // Opens a web address. Returns false when the platform reports failure or
  // the address is not an http(s) address: only web pages are ever handed to
  // the system.
  static bool open(const QUrl& url);
};

}  // namespace velmaro
