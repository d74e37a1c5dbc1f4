/*
 * openInBrowser calls a process-wide replaceable function when one is set, else the platform
 * Browser. ScopedWebOpener installs one and restores the previous one on destruction, so scopes
 * nest.
 */
#include "settings/web_opener.h"

#include "platform/browser.h"

namespace velmaro {
namespace {

ScopedWebOpener::Opener& currentOpener() {
  static ScopedWebOpener::Opener opener;
  return opener;
}

}  // namespace

bool openInBrowser(const QUrl& url) {
  if (currentOpener()) return currentOpener()(url);
  return Browser::open(url);
}

ScopedWebOpener::ScopedWebOpener(Opener opener) : previous_(std::move(currentOpener())) {
  currentOpener() = std::move(opener);
}

ScopedWebOpener::~ScopedWebOpener() { currentOpener() = std::move(previous_); }

}  // namespace velmaro
