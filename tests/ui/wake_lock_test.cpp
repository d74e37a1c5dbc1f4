// The wake lock against a real dbus-daemon started for the test, with a
// ScreenSaver service on it standing in for the desktop's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/wake_lock_linux.h"
#include "support/qt_wait.h"

namespace velmaro {
namespace {

using test::waitFor;

// Exported on the bus by the first test so the lock has a ScreenSaver to talk to: each Inhibit is
// logged as "app|reason" and each UnInhibit cookie is kept.
class ScreenSaverService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  QStringList inhibitedBy;
  QList<quint32> released;
  // UnInhibit arrives over the bus after the lock is gone, so this spins the event loop until a
  // cookie shows up.
  bool waitForRelease() {
    return waitFor([this] { return !released.isEmpty(); });
  }

 public slots:
  quint32 Inhibit(const QString& appName, const QString& reason) {
    inhibitedBy << appName + QStringLiteral("|") + reason;
    // A fixed cookie lets the test check that the same value comes back through UnInhibit.
    return 42;
  }
  void UnInhibit(quint32 cookie) { released << cookie; }
};

class WakeLockTest : public ::testing::Test {
 protected:
  // Starts a private session bus in the temporary directory; --print-address=1 makes the daemon
  // write its address as the first stdout line.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:dir=") + dir_.path()});
    daemon_.start();
    ASSERT_TRUE(daemon_.waitForStarted(5000));
    // Polls for a full line first and falls back to blocking for up to ten seconds.
    ASSERT_TRUE(waitFor([this] { return daemon_.canReadLine(); }) ||
                daemon_.waitForReadyRead(10000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }
  void TearDown() override {
    // Qt reuses a connection by name, so these are dropped before the daemon stops; otherwise the
    // next test would get a dead connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  // Use only the names "service" and "client" here, since only those are disconnected in TearDown.
  QDBusConnection connect(const QString& name) {
    return QDBusConnection::connectToBus(address_, name);
  }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

TEST_F(WakeLockTest, InhibitsThroughTheSessionServiceAndReleasesItsCookie) {
  QDBusConnection service = connect(QStringLiteral("service"));
  ScreenSaverService saver;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  {
    DBusWakeLock lock(connect(QStringLiteral("client")), QStringLiteral("Velmaro"),
                      QStringLiteral("Playing"));
    // The Inhibit call is asynchronous, so right after construction the lock is only pending until
    // settled fires.
    EXPECT_TRUE(lock.pending());
    QSignalSpy settled(&lock, &DBusWakeLock::settled);
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.cookie(), 42u);
    EXPECT_EQ(saver.inhibitedBy, QStringList{QStringLiteral("Velmaro|Playing")});
  }
  // The lock left scope at the closing brace above, which is what triggers the release.
  ASSERT_TRUE(saver.waitForRelease());
  EXPECT_EQ(saver.released, QList<quint32>{42u});
}

TEST_F(WakeLockTest, NoServiceOrNoBusLeavesItSilentlyUnheld) {
  DBusWakeLock noService(connect(QStringLiteral("client")), QStringLiteral("Velmaro"),
                         QStringLiteral("Playing"));
  QSignalSpy settled(&noService, &DBusWakeLock::settled);
  ASSERT_TRUE(settled.wait(5000));
  EXPECT_FALSE(noService.held());

  DBusWakeLock noBus(QDBusConnection::connectToBus(
                         QStringLiteral("unix:path=") + dir_.path() + QStringLiteral("/absent"),
                         QStringLiteral("nowhere")),
                     QStringLiteral("Velmaro"), QStringLiteral("Playing"));
  // A connection to a missing socket never connects, so no call is made: neither held nor pending,
  // and settled is not awaited.
  EXPECT_FALSE(noBus.held());
  EXPECT_FALSE(noBus.pending());
  // This name is not covered by TearDown, so it is removed here.
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace velmaro

int main(int argc, char** argv) {
  // A core application is enough: no widgets, just the event loop that the spies and waitFor run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "wake_lock_test.moc"
