/*
 * Checks PreferenceStore, a typed key-value store kept in an SQLite file. The tests cover absent
 * versus zero or empty, round trips across reopening and across another process, and a text stored
 * under an integer key's name. They also cover damaged files moved aside with their -wal and -shm,
 * busy or read-only files reported as errors with nothing moved, and all-or-nothing transactions.
 * Each test gets a fresh temporary directory holding one store path. Tests that need a second
 * process run the store_writer helper at STORE_WRITER_PATH.
 */
#include "model/preference_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace velmaro {
namespace {

// Truncates any earlier content. A failed ASSERT in a void helper only returns from the helper, so
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Returns "<missing>" for an absent file, so a comparison with expected bytes fails visibly
// instead of matching an empty array.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class PreferenceStoreTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath(QStringLiteral("prefs.sqlite")); }
  QTemporaryDir dir_;
};

// get returns an empty optional only when the key is absent. value substitutes its default, 0
// unless given, only in that case, so a stored 0 reads as 0 even with default 7.
TEST_F(PreferenceStoreTest, AbsentIsNotZeroOrEmpty) {
  PreferenceStore store(path());
  ASSERT_TRUE(store.isOpen());
  EXPECT_FALSE(store.get(keys::checkInState).has_value());
  EXPECT_FALSE(store.get(keys::cachedUser).has_value());
  EXPECT_EQ(store.value(keys::checkInState), 0);
  EXPECT_EQ(store.value(keys::checkInState, 7), 7);

  ASSERT_TRUE(store.set(keys::checkInState, 0));
  ASSERT_TRUE(store.set(keys::cachedUser, QString()));
  EXPECT_EQ(store.get(keys::checkInState), std::optional<qint64>(0));
  EXPECT_EQ(store.get(keys::cachedUser), std::optional<QString>(QString()));
  EXPECT_EQ(store.value(keys::checkInState, 7), 0);

  ASSERT_TRUE(store.remove(keys::checkInState));
  EXPECT_FALSE(store.get(keys::checkInState).has_value());
}

TEST_F(PreferenceStoreTest, ValuesSurviveReopenAndAnotherProcess) {
  // The embedded NUL and non-ASCII characters check that texts are stored whole, not cut at a
  // zero.
  const QString chinese = QStringLiteral("频道 ✓ \u0000 inside");
  {
    PreferenceStore store(path());
    ASSERT_TRUE(store.set(keys::cachedContent, chinese));
    // This value needs more than 32 bits, and the next is negative, so both check the full signed
    // 64-bit range.
    ASSERT_TRUE(store.set(keys::cachedSTSTokenExpireTime, 1700000000123));
    ASSERT_TRUE(store.set(keys::cachedPlayingMenuIndex, -3));
  }
  // Runs only after this process's store is closed. The helper writes channel index 42 and the
  // address, and each must be readable here afterwards.
  QProcess writer;
  writer.start(QStringLiteral(STORE_WRITER_PATH),
               {path(), QStringLiteral("42"), QStringLiteral("http://127.0.0.1/a.m3u")});
  ASSERT_TRUE(writer.waitForFinished(10000));
  ASSERT_EQ(writer.exitCode(), 0);

  PreferenceStore store(path());
  EXPECT_EQ(store.value(keys::cachedContent), chinese);
  EXPECT_EQ(store.value(keys::cachedSTSTokenExpireTime), 1700000000123);
  EXPECT_EQ(store.value(keys::cachedPlayingMenuIndex), -3);
  EXPECT_EQ(store.value(keys::cachedPlayingChannelIndex), 42);
  EXPECT_EQ(store.value(keys::cachedUrl), QStringLiteral("http://127.0.0.1/a.m3u"));
}

TEST_F(PreferenceStoreTest, TypeMismatchReadsAsAbsent) {
  PreferenceStore store(path());
  // Two keys never share a name, but a hand-edited store may hold a text where
  // an integer belongs; readers then see "absent" and use their default.
  ASSERT_TRUE(store.set(TextKey{"checkInState"}, QStringLiteral("2")));
  EXPECT_FALSE(store.get(keys::checkInState).has_value());
}

// Each damage case overwrites the store and plants a -wal and an all-zero -shm beside it. Opening
// must then move all three aside and start an empty, writable store.
TEST_F(PreferenceStoreTest, DamagedFileIsSetAsideWithItsWalAndShm) {
  struct Damage {
    const char* what;
    QByteArray bytes;
  };
  QByteArray truncated;
  {
    PreferenceStore store(path());
    // Twenty thousand characters spread the file over many pages, so keeping its first 1500 bytes
    // leaves the header without the data.
    store.set(keys::cachedContent, QString(20000, QLatin1Char('x')));
  }
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    truncated = f.read(1500);  // header survives, the pages do not
  }
  const Damage cases[] = {
      {"overwritten with text",
       QByteArray("this is not a database at all, just text\n").repeated(100)},
      {"truncated", truncated},
  };
  const QByteArray wal("pages written after the damage");
  for (const Damage& d : cases) {
    writeFile(path(), d.bytes);
    writeFile(path() + QStringLiteral("-wal"), wal);
    writeFile(path() + QStringLiteral("-shm"), QByteArray(32768, '\0'));
    PreferenceStore store(path());
    ASSERT_TRUE(store.isOpen()) << d.what;
    // The set-aside file keeps the damaged bytes exactly, and its -wal follows under the same path
    // plus "-wal".
    const QString aside = store.damagedFilePath();
    ASSERT_FALSE(aside.isEmpty()) << d.what;
    EXPECT_EQ(readFile(aside), d.bytes) << d.what;
    EXPECT_EQ(readFile(aside + QStringLiteral("-wal")), wal) << d.what;
    // The -shm is only SQLite's index of the -wal, which SQLite rebuilds at
    // each open; it goes along, whatever SQLite wrote into it.
    EXPECT_TRUE(QFile::exists(aside + QStringLiteral("-shm"))) << d.what;
    // The fresh store holds nothing and accepts writes.
    EXPECT_FALSE(store.get(keys::checkInState).has_value()) << d.what;
    EXPECT_TRUE(store.set(keys::checkInState, 1)) << d.what;
    EXPECT_EQ(store.value(keys::checkInState), 1) << d.what;
  }
}

// A store that another process holds, or that may not be written, is healthy:
// opening it fails clearly and moves nothing, so the writes acknowledged before
// a kill -9 (still only in the -wal) are all there at the next start.
TEST_F(PreferenceStoreTest, BusyOrReadOnlyStoreIsAnErrorNotAReset) {
  {
    PreferenceStore store(path());
    ASSERT_TRUE(store.set(keys::checkInState, 2));
  }
  QProcess killed;
  // The helper writes 7 and "kept", then dies by SIGKILL. CrashExit and a non-empty -wal confirm
  // the writes exist only in the -wal.
  killed.start(QStringLiteral(STORE_WRITER_PATH),
               {QStringLiteral("--killed"), path(), QStringLiteral("7"), QStringLiteral("kept")});
  ASSERT_TRUE(killed.waitForFinished(10000));
  ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
  ASSERT_GT(QFileInfo(path() + QStringLiteral("-wal")).size(), 0);

  QProcess holder;
  holder.start(QStringLiteral(STORE_WRITER_PATH), {QStringLiteral("--hold"), path()});
  // The helper prints "held" only once its exclusive transaction is in place, so the open below is
  // sure to meet the lock.
  ASSERT_TRUE(holder.waitForReadyRead(10000));
  ASSERT_EQ(holder.readLine().trimmed(), "held");
  {
    PreferenceStore store(path());
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.openError().isEmpty());
    // A locked file is an error with a message, and no damaged path is reported.
    EXPECT_TRUE(store.damagedFilePath().isEmpty());
  }
  // Closing the helper's stdin ends its wait, and it rolls back, so its "held" row is never
  // committed.
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(10000));
  ASSERT_EQ(holder.exitCode(), 0);

  // Read-only: root writes anyway, so as root the opening runs as nobody.
  { PreferenceStore(path()).set(keys::checkInState, 3); }
  QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777));
  // Read permission only for everyone, so an open that needs to write must fail.
  QFile::setPermissions(path(),
                        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  QStringList command{QStringLiteral(STORE_WRITER_PATH), QStringLiteral("--open"), path()};
  if (::geteuid() == 0) {
    command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups")} +
              command;
    command.prepend(QStringLiteral("setpriv"));
  }
  QProcess opener;
  // takeFirst removes the program to run, leaving its arguments. Under setpriv the helper's path
  // becomes one of them.
  opener.start(command.takeFirst(), command);
  ASSERT_TRUE(opener.waitForFinished(10000));
  // Exit code 3 is the helper's result for a store that did not open, and empty output means no
  // damaged path. Stderr is shown on failure.
  EXPECT_EQ(opener.exitCode(), 3) << opener.readAllStandardError().constData();
  EXPECT_EQ(opener.readAllStandardOutput().trimmed(), "");
  // Restores owner write access so the final open below can succeed.
  QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*damaged*")}, QDir::Files), QStringList());
  PreferenceStore store(path());
  ASSERT_TRUE(store.isOpen());
  // 3 comes from the write before the read-only step. 7 and "kept" come from the killed writer,
  // recovered from the -wal. "held" is absent because of the rollback.
  EXPECT_EQ(store.value(keys::checkInState), 3);
  EXPECT_EQ(store.value(keys::cachedPlayingChannelIndex), 7);
  EXPECT_EQ(store.value(keys::cachedUrl), QStringLiteral("kept"));
  EXPECT_FALSE(store.get(TextKey{"held"}).has_value());
}

TEST_F(PreferenceStoreTest, TransactionTakesAllOrNothing) {
  PreferenceStore store(path());
  ASSERT_TRUE(store.set(keys::cachedUrl, QStringLiteral("old")));
  ASSERT_TRUE(store.set(keys::cachedPlayingMenuIndex, 4));
  // The trailing "&& false" fails the transaction after both changes succeeded, so both must be
  // undone.
  EXPECT_FALSE(store.transaction([&] {
    return store.set(keys::cachedUrl, QStringLiteral("new")) &&
           store.remove(keys::cachedPlayingMenuIndex) && false;
  }));
  EXPECT_EQ(store.value(keys::cachedUrl), QStringLiteral("old"));
  EXPECT_EQ(store.value(keys::cachedPlayingMenuIndex), 4);
  EXPECT_TRUE(store.transaction([&] {
    return store.set(keys::cachedUrl, QStringLiteral("new")) &&
           store.remove(keys::cachedPlayingMenuIndex);
  }));
  // Another connection sees the committed state.
  PreferenceStore other(path());
  // A second connection on the same file reads the committed update and the removal.
  EXPECT_EQ(other.value(keys::cachedUrl), QStringLiteral("new"));
  EXPECT_FALSE(other.get(keys::cachedPlayingMenuIndex).has_value());
}

TEST_F(PreferenceStoreTest, HealthyStoreIsNotSetAside) {
  { PreferenceStore(path()).set(keys::checkInState, 2); }
  PreferenceStore store(path());
  // A cleanly closed file is reopened in place, and no damaged path is reported.
  EXPECT_TRUE(store.damagedFilePath().isEmpty());
  EXPECT_EQ(store.value(keys::checkInState), 2);
}

}  // namespace
}  // namespace velmaro
