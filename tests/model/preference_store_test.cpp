#include "model/preference_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace velmaro {
namespace {

class PreferenceStoreTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath(QStringLiteral("prefs.sqlite")); }
  QTemporaryDir dir_;
};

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
  const QString chinese = QStringLiteral("频道 ✓ \u0000 inside");
  {
    PreferenceStore store(path());
    ASSERT_TRUE(store.set(keys::cachedContent, chinese));
    ASSERT_TRUE(store.set(keys::cachedSTSTokenExpireTime, 1700000000123));
    ASSERT_TRUE(store.set(keys::cachedPlayingMenuIndex, -3));
  }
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

TEST_F(PreferenceStoreTest, DamagedFileIsSetAsideAndStoreStartsEmpty) {
  struct Damage {
    const char* what;
    QByteArray bytes;
  };
  QByteArray truncated;
  {
    PreferenceStore store(path());
    store.set(keys::cachedContent, QString(20000, QLatin1Char('x')));
  }
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    truncated = f.read(1500);  // header survives, the pages do not
  }
  QFile::remove(path() + QStringLiteral("-wal"));
  QFile::remove(path() + QStringLiteral("-shm"));
  const Damage cases[] = {
      {"overwritten with text",
       QByteArray("this is not a database at all, just text\n").repeated(100)},
      {"truncated", truncated},
  };
  for (const Damage& d : cases) {
    QFile::remove(path());
    {
      QFile f(path());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(d.bytes);
    }
    PreferenceStore store(path());
    ASSERT_TRUE(store.isOpen()) << d.what;
    ASSERT_FALSE(store.damagedFilePath().isEmpty()) << d.what;
    QFile aside(store.damagedFilePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << d.what;
    EXPECT_EQ(aside.readAll(), d.bytes) << d.what;
    EXPECT_FALSE(store.get(keys::checkInState).has_value()) << d.what;
    EXPECT_TRUE(store.set(keys::checkInState, 1)) << d.what;
    EXPECT_EQ(store.value(keys::checkInState), 1) << d.what;
  }
}

TEST_F(PreferenceStoreTest, HealthyStoreIsNotSetAside) {
  { PreferenceStore(path()).set(keys::checkInState, 2); }
  PreferenceStore store(path());
  EXPECT_TRUE(store.damagedFilePath().isEmpty());
  EXPECT_EQ(store.value(keys::checkInState), 2);
}

}  // namespace
}  // namespace velmaro
