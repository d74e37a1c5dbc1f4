#pragma once

#ifndef _WIN32

#include <QDBusConnection>
#include <QObject>

#include "platform/wake_lock.h"

namespace velmaro {

// org.freedesktop.ScreenSaver.Inhibit on a session bus. The request is sent
// without waiting: start-up does not stall on a slow or absent service. The
// service drops the inhibition by itself if the process dies.
class DBusWakeLock final : public QObject, public WakeLock {
  Q_OBJECT
 public:
  DBusWakeLock(QDBusConnection bus, const QString& appName, const QString& reason);
  ~DBusWakeLock() override;

  bool held() const override { return cookie_ != 0; }
  bool pending() const { return pending_; }
  quint32 cookie() const { return cookie_; }

 signals:
  void settled();  // the service has answered, either way

 private:
  QDBusConnection bus_;
  quint32 cookie_ = 0;
  bool pending_ = false;
};

}  // namespace velmaro

#endif
