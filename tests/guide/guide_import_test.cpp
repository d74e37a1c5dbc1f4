#include <gtest/gtest.h>
#include <httplib.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "guide/guide_manager.h"
#include "support/http_test_server.h"
#include "xmltv_generator.h"

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

// A guide manager over a real loopback server, with a clock the test sets.
class GuideImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Three channels, 30-minute programmes from 11:00: "Show i-2" runs at noon.
    good_ = bench::makeXmltv({3, 48, kNoon - 3600, 30, 10});
    server_.route("/guide.xml",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    ++downloads_;
                    if (request.get_header_value("If-None-Match") == "\"v1\"" && body_ == good_) {
                      response.status = 304;
                      return;
                    }
                    response.set_header("ETag", body_ == good_ ? "\"v1\"" : "\"v2\"");
                    response.set_content(body_, "application/xml");
                  });
    body_ = good_;
  }

  std::unique_ptr<GuideManager> makeManager() {
    return std::make_unique<GuideManager>(
        GuideManager::Options{folder_.path(), [this] { return now_; }, 12 * 3600});
  }

  PlaylistTags playlist(const std::string& path) const {
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server_.url(path));
    tags.channels.append({"Zero", "ch0.tv", "", ""});
    tags.channels.append({"Renamed", "", "c1", "http://127.0.0.1:1/own.png"});
    return tags;
  }

  static bool waitForImports(GuideManager& manager) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (manager.importsPending() == 0) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return manager.importsPending() == 0;
  }

  QTemporaryDir folder_;
  test::HttpTestServer server_;
  std::string good_;
  std::string body_;
  int downloads_ = 0;
  qint64 now_ = kNoon + 60;
};

TEST_F(GuideImportTest, NowAndNextOfMatchedChannels) {
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  EXPECT_EQ(manager->lastError(address), "");

  const NowNext zero = manager->nowNext("Zero", 3);  // by tvg-id
  ASSERT_TRUE(zero.now.has_value());
  EXPECT_EQ(zero.now->title, "Show 0-2");
  EXPECT_EQ(zero.now->start, kNoon);
  EXPECT_EQ(zero.now->stop, kNoon + 1800);
  ASSERT_EQ(zero.next.size(), 3);
  EXPECT_EQ(zero.next[0].title, "Show 0-3");
  EXPECT_EQ(zero.next[2].start, kNoon + 3 * 1800);

  EXPECT_EQ(manager->nowNext("Renamed", 1).now->title, "Show 1-2");    // by tvg-name
  EXPECT_EQ(manager->nowNext("channel 2", 1).now->title, "Show 2-2");  // by its own name
  EXPECT_FALSE(manager->nowNext("Unknown", 1).now.has_value());
  EXPECT_EQ(manager->logoAddress("Renamed"), "http://127.0.0.1:1/own.png");
  EXPECT_EQ(manager->logoAddress("Zero"), "http://127.0.0.1/logo/0.png");

  // The now boundary: at the stop second the next programme is on.
  now_ = kNoon + 1800;
  EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-3");
  now_ = kNoon + 1799;
  EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-2");
}

TEST_F(GuideImportTest, BrokenGuidesLeaveTheLastGoodOneInUse) {
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  {
    auto manager = makeManager();
    manager->setPlaylist(playlist("/guide.xml"));
    ASSERT_TRUE(waitForImports(*manager));
  }
  const std::string bad[] = {good_.substr(0, good_.size() - 40), "<html>gone</html>",
                             "<!DOCTYPE tv [<!ENTITY a \"x\">]><tv/>",
                             bench::gzipped(good_).substr(0, 300)};
  for (const std::string& body : bad) {
    body_ = body;
    now_ = kNoon + 60 + 13 * 3600;  // due again
    auto manager = makeManager();
    manager->setPlaylist(playlist("/guide.xml"));
    ASSERT_TRUE(waitForImports(*manager));
    EXPECT_NE(manager->lastError(address), "");
    now_ = kNoon + 60;
    EXPECT_EQ(manager->nowNext("Zero", 1).now->title, "Show 0-2") << body.substr(0, 20);
  }
}

TEST_F(GuideImportTest, UnchangedGuideIsNotDownloadedAgainAndGzipIsFound) {
  const QString address = QString::fromStdString(server_.url("/guide.xml"));
  auto manager = makeManager();
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(downloads_, 1);

  // Not due yet: the same addresses again, and a new manager, ask nothing.
  manager->setPlaylist(playlist("/guide.xml"));
  auto second = makeManager();
  second->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*second));
  EXPECT_EQ(downloads_, 1);

  // Due: asked with its ETag, answered 304, still in use.
  now_ += 12 * 3600;
  auto third = makeManager();
  third->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*third));
  EXPECT_EQ(downloads_, 2);
  EXPECT_EQ(third->lastError(address), "");
  now_ = kNoon + 60;
  EXPECT_EQ(third->nowNext("Zero", 0).now->title, "Show 0-2");

  // A gzip guide behind a name that does not say so.
  server_.serve("/guide-data", {200, bench::gzipped(bench::makeXmltv({1, 4, kNoon, 60, 0})),
                                "application/octet-stream"});
  auto fourth = makeManager();
  PlaylistTags tags = playlist("/guide-data");
  fourth->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*fourth));
  EXPECT_EQ(fourth->lastError(tags.guideAddresses[0]), "");
  EXPECT_EQ(fourth->nowNext("Zero", 0).now->title, "Show 0-0");
}

TEST_F(GuideImportTest, OnlyHttpAddressesAreDownloaded) {
  auto manager = makeManager();
  PlaylistTags tags;
  tags.guideAddresses << "file:///etc/hostname";
  manager->setPlaylist(tags);
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_NE(manager->lastError("file:///etc/hostname"), "");
}

TEST_F(GuideImportTest, ASwitchedPlaylistNeverWaitsForARunningImport) {
  server_.stall("/slow.xml");
  auto manager = makeManager();
  manager->setPlaylist(playlist("/slow.xml"));
  manager->setPlaylist(playlist("/guide.xml"));
  ASSERT_TRUE(waitForImports(*manager));
  EXPECT_EQ(manager->nowNext("Zero", 0).now->title, "Show 0-2");
  manager->setPlaylist(playlist("/slow.xml"));
  // Dropped while the stalled download is running: returns at once.
  manager.reset();
}

}  // namespace
}  // namespace velmaro
