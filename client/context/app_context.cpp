/*
 * Builds the parts of one run in member order (the cipher from the settings, the texts from the
 * locale and the settings, the session over the store and that cipher) and turns the session's
 * failed-check and kick-out signals into a log-out event. setSettings rebuilds the
 * settings-derived parts in place, and the accessors for the unowned picker and screen maker stop
 * the program with qFatal when nothing was set.
 */
#include "context/app_context.h"

#include <QUrl>

#include "platform/browser.h"

namespace velmaro {

AppContext::AppContext(PreferenceStore& store, Settings settings, std::optional<QLocale> locale)
    : store_(store),
      settings_(std::move(settings)),
      cipher_(settings_),
      messages_(std::move(locale), settings_),
      session_(store, cipher_) {
  // A failed check or a kick-out signs out once, whichever screen's delay ran
  // out; the screens and the launcher follow the log-out event.
  QObject::connect(&session_, &Session::checkFailed, [this] { events_.fire(UserLogOutEvent{}); });
  QObject::connect(&session_, &Session::kickedOut, [this] {
    events_.fire(UserLogOutEvent{});
    // The kick-out also gets a toast asking to sign in again; a failed check signs out silently.
    feedback().showToast(messages_.lookup(QStringLiteral("need_to_relogin")));
  });
}

void AppContext::setSettings(Settings settings) {
  settings_ = std::move(settings);
  // Assigned in place rather than replaced, so the session, which keeps a reference to cipher_,
  // uses the new key at once.
  cipher_ = Cipher(settings_);
  // Rebuilt with the locale it already had, so only the settings change.
  messages_ = Messages(messages_.locale(), settings_);
}

FilePicker& AppContext::filePicker() const {
  if (filePicker_ == nullptr) qFatal("no file picker: the shell or the test sets one first");
  return *filePicker_;
}

Screens& AppContext::screens() const {
  if (screens_ == nullptr) qFatal("no screen maker: the shell or the test sets one first");
  return *screens_;
}

bool AppContext::openInBrowser(const QUrl& url) const {
  return webOpener ? webOpener(url) : Browser::open(url);
}

}  // namespace velmaro
