/*
 * Checks LogoCache against a temporary folder. The first test follows failed downloads, which
 * leave "*.failed" markers that a later cache on the same folder removes once kRetryAfterSeconds
 * have passed. The second fetches logos from a local HTTP server until the stored "*.logo" files
 * must be trimmed to the byte cap. Each cache gets an injected clock, so the tests decide what
 * "now" is rather than waiting.
 */
#include "player/logo_cache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/http_test_server.h"
#include "support/images.h"
#include "support/qt_wait.h"

namespace velmaro::test {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

// Sums only the files directly in the folder that match the pattern; subfolders are not counted.
qint64 folderBytes(const QString& folder, const QString& pattern) {
  qint64 total = 0;
  for (const QFileInfo& file : QDir(folder).entryInfoList({pattern}, QDir::Files)) {
    total += file.size();
  }
  return total;
}

int fileCount(const QString& folder, const QString& pattern) {
  return static_cast<int>(QDir(folder).entryList({pattern}, QDir::Files).size());
}

TEST(LogoCache, FailureMarkersExpireAfterTheirDay) {
  struct Case {
    const char* what;
    qint64 later;  // seconds after the failure when a new cache opens the folder
    int markers;   // left in the folder
  };
  const Case cases[] = {
      {"within the day", LogoCache::kRetryAfterSeconds - 60, 1},
      {"after the day", LogoCache::kRetryAfterSeconds + 1, 0},
  };
  for (const Case& c : cases) {
    QTemporaryDir logos;
    ASSERT_TRUE(logos.isValid());
    qint64 now = kNoon;
    {
      // The clock lambda reads now by reference, so moving now later also moves this cache's idea
      // of the time.
      LogoCache cache({logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }});
      QSignalSpy failed(&cache, &LogoCache::logoFailed);
      cache.logo("file:///etc/hostname");
      ASSERT_TRUE(waitFor([&] { return failed.size() == 1; })) << c.what;
      ASSERT_EQ(fileCount(logos.path(), "*.failed"), 1) << c.what;
    }
    // The time moves on before a second cache opens the same folder. For example,
    // kRetryAfterSeconds - 60 keeps the marker, while one second past the limit sweeps it away.
    now = kNoon + c.later;
    LogoCache reopened({logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }});
    // The sweep runs off this thread: wait for its outcome, or for long
    // enough that a kept marker is known kept.
    waitFor([&] { return fileCount(logos.path(), "*.failed") == c.markers; });
    EXPECT_EQ(fileCount(logos.path(), "*.failed"), c.markers) << c.what;
  }
}

TEST(LogoCache, StoredLogosStayWithinTheCap) {
  HttpTestServer server;
  const std::string png = pngOf(160, 80, Qt::red);
  QTemporaryDir logos;
  ASSERT_TRUE(logos.isValid());
  // For an image of 1000 bytes the cap is 2500, which leaves room for 2000 bytes of logos but not
  // 3000.
  const qint64 cap = static_cast<qint64>(png.size()) * 5 / 2;  // two logos fit, not three
  LogoCache cache({logos.path(), 40, cap, [] { return kNoon; }});
  QSignalSpy ready(&cache, &LogoCache::logoReady);
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/logo" + std::to_string(i) + ".png";
    server.serve(path, {200, png, "image/png"});
    cache.logo(QString::fromStdString(server.url(path)));
    // Each logo must be ready before the next is requested, so all six are stored one after
    // another.
    ASSERT_TRUE(waitFor([&] { return ready.size() == i + 1; })) << i;
  }
  // Trimming can finish after the last logoReady, so the size is polled rather than read once. At
  // least one logo must survive the trim.
  ASSERT_TRUE(waitFor([&] { return folderBytes(logos.path(), "*.logo") <= cap; }));
  EXPECT_GE(fileCount(logos.path(), "*.logo"), 1);
}

}  // namespace
}  // namespace velmaro::test
