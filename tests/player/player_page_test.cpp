// The player screen on real mpv and real streams from a loopback server.
#include <gtest/gtest.h>

#include "home/video_engine.h"
#include "page_support.h"
#include "player_media.h"
#include "support/http_test_server.h"
#include "widget/menu.h"

namespace velmaro::test {
namespace {

constexpr int kWaitMs = 20000;

class PlayerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    setVideoEngineFactory([](QWidget* parent) -> std::unique_ptr<VideoEngine> {
      return std::make_unique<MpvPlayer>(MpvPlayer::Options{{QStringLiteral("ao=null")}}, parent);
    });
    MediaPlayerPage::timings() = {};
  }
  void TearDown() override { setVideoEngineFactory({}); }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }
  QString refused() const {
    return QStringLiteral("http://127.0.0.1:%1/live.m3u8").arg(HttpTestServer::closedPort());
  }
  MediaPlayerPage* open(PlayerWindow& w, const QList<ChannelList>& groups, ChannelPosition at) {
    const Channel* c = channelAt(groups, at);
    w.navigator->push(
        new MediaPlayerPage(menusOf(groups), *c, groups, at.menuIndex, at.channelIndex),
        PageTransition::scale);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.navigator->isTransitionRunning(); }, kWaitMs))
        << "the page transition did not end";
    return w.player();
  }
  static QColor centre(MediaPlayerPage* page) {
    auto* view = static_cast<MpvPlayer*>(page->engine());
    const QImage frame = view->grabFramebuffer();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
  }

  HttpTestServer server_;
};

TEST_F(PlayerPageTest, FallsBackAcrossARefusedPortAndA404ToTheThirdAddress) {
  PlayerWindow w;
  const QList<ChannelList> groups{group(
      "news", {channel("three", {refused(), url("/gone/index.m3u8"), url("/red/index.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->channelNameShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->spinnerShown(); }, kWaitMs));
  EXPECT_EQ(page->sourceIndex(), 2);
  EXPECT_FALSE(page->errorBoxShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre(page).red() > 200 && centre(page).green() < 60; },
                              kWaitMs));
  EXPECT_EQ(server_.requestCount("/gone/index.m3u8"), 1u);
  EXPECT_TRUE(w.feedback.toasts.isEmpty());
  // The name box goes after three seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->channelNameShown(); }, 6000));
}

TEST_F(PlayerPageTest, TheSpinnerTurnsWhileAnAddressHasNotAnsweredYet) {
  // A server that never answers keeps the screen waiting until mpv's network
  // time-out, long after the screen has come in.
  server_.stall("/silent.m3u8");
  PlayerWindow w;
  const QList<ChannelList> groups{group("news", {channel("slow", {url("/silent.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->spinnerShown());
  EXPECT_TRUE(page->channelNameShown());
  EXPECT_FALSE(page->errorBoxShown());
}

TEST_F(PlayerPageTest, AllAddressesFailingShowTheErrorBoxAndRightHidesIt) {
  PlayerWindow w;
  const QList<ChannelList> groups{
      group("news", {channel("dead", {refused(), url("/gone/index.m3u8")})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->errorBoxShown(); }, kWaitMs));
  EXPECT_EQ(page->sourceIndex(), 1);
  EXPECT_TRUE(w.feedback.toasts.isEmpty());
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_FALSE(page->errorBoxShown());
  EXPECT_EQ(page->sourceIndex(), 0);
  EXPECT_EQ(w.feedback.toasts, QStringList{"Switch Source 1/2"});
}

TEST_F(PlayerPageTest, TheEndOfAStreamMovesToTheNextChannelAndStoresIt) {
  PlayerWindow w;
  const QList<ChannelList> groups{group("a", {channel("short", {url("/ending.ts")})}),
                                  group("b", {channel("red", {url("/red/index.m3u8")})})};
  MediaPlayerPage* first = open(w, groups, {1, 0});
  QPointer<MediaPlayerPage> gone(first);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return w.player() && w.player() != first && w.player()->position() == ChannelPosition{2, 0};
      },
      kWaitMs));
  EXPECT_EQ(w.store->value(keys::cachedPlayingMenuIndex), 2);
  EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kWaitMs));
  MediaPlayerPage* second = w.player();
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre(second).red() > 200; }, kWaitMs));
  EXPECT_EQ(w.navigator->depth(), 2);  // the launcher and one player
}

}  // namespace
}  // namespace velmaro::test
