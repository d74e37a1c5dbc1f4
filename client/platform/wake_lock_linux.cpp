/*
 * Asks the session bus's ScreenSaver service to inhibit sleep without blocking, keeps the cookie
 * its reply returns, and sends that cookie back through UnInhibit on destruction. pending() is
 * true from the send until the reply, held() only once a reply without error has arrived, and
 * settled() marks either outcome.
 */
#include "platform/wake_lock_linux.h"

#ifndef _WIN32

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmaro {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

DBusWakeLock::DBusWakeLock(QDBusConnection bus, const QString& appName, const QString& reason)
    : bus_(std::move(bus)) {
  // With no session bus nothing is sent, so the lock stays neither held nor pending.
  if (!bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  call << appName << reason;
  pending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<quint32> reply = *w;
    if (!reply.isError()) cookie_ = reply.value();
    pending_ = false;
    w->deleteLater();
    emit settled();
  });
}

DBusWakeLock::~DBusWakeLock() {
  // A zero cookie means nothing was granted, or no reply has come yet, so there is nothing to
  // release; NoBlock sends UnInhibit without waiting for an answer.
  if (cookie_ == 0 || !bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
  call << cookie_;
  bus_.call(call, QDBus::NoBlock);
}

std::unique_ptr<WakeLock> WakeLock::acquire(const QString& appName, const QString& reason) {
  return std::make_unique<DBusWakeLock>(QDBusConnection::sessionBus(), appName, reason);
}

}  // namespace velmaro

#endif
