/*
 * AppContexts form a stack: each constructor pushes itself onto g_current and keeps the one below
 * it in previous_. The destructor pops and stops the program if it is not on top. current()
 * returns the top. The session's check-failed and kicked-out signals become log-out events on the
 * context's bus.
 */
#include "tool/app_context.h"

#include <QUrl>

namespace velmaro {
namespace {

AppContext* g_current = nullptr;

}  // namespace

AppContext::AppContext(PreferenceStore& store, Settings settings, std::optional<QLocale> locale)
    : store_(store),
      settings_(std::move(settings)),
      messages_(std::move(locale), settings_),
      session_(store),
      previous_(g_current) {
  // The new context becomes current for as long as it lives.
  g_current = this;
  // A failed check or a kick-out signs out once, whichever screen's delay ran
  // out; the screens and the launcher follow the log-out event.
  QObject::connect(&session_, &Session::checkFailed, [this] { events_.fire(UserLogOutEvent{}); });
  QObject::connect(&session_, &Session::kickedOut, [this] {
    events_.fire(UserLogOutEvent{});
    // The toast comes after the log-out event, and only for a kick-out.
    feedback().showToast(messages_.lookup(QStringLiteral("need_to_relogin")));
  });
}

AppContext::~AppContext() {
  if (g_current != this) qFatal("AppContexts must end in the reverse order of their start");
  g_current = previous_;
}

AppContext& AppContext::current() {
  if (g_current == nullptr) qFatal("no AppContext: the shell or the test builds one first");
  return *g_current;
}

void AppContext::setSettings(Settings settings) {
  settings_ = std::move(settings);
  // Messages is built from the settings, so it is rebuilt here with the same locale.
  messages_ = Messages(messages_.locale(), settings_);
}

ApiClient* AppContext::createApiClient() const {
  return new ApiClient(QUrl(QString::fromStdString(settings_.apiBaseUrl)),
                       Request::acceptLanguage(messages_.locale()), requestTimeouts);
}

}  // namespace velmaro
