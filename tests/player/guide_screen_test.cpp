// The guide on the player's screens: a real window, real mpv and a guide
// imported from a loopback server.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>

#include "guide/guide_manager.h"
#include "page_support.h"
#include "player_media.h"
#include "support/http_test_server.h"
#include "widget/guide_now_box.h"
#include "widget/menu.h"
#include "widget/menu_guide.h"
#include "xmltv_generator.h"

namespace velmaro::test {
namespace {

constexpr int kWaitMs = 20000;
// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

class GuideScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    setVideoEngineFactory([](QWidget* parent) -> std::unique_ptr<VideoEngine> {
      return std::make_unique<MpvPlayer>(MpvPlayer::Options{{QStringLiteral("ao=null")}}, parent);
    });
    MediaPlayerPage::timings() = {};
    // Programmes of 30 minutes from 11:00: "Show i-2" is on at 12:10.
    server_.serveText("/guide.xml", bench::makeXmltv({3, 10, kNoon - 3600, 30, 0}));
    ASSERT_TRUE(folder_.isValid());
    guide_ = std::make_unique<GuideManager>(
        GuideManager::Options{folder_.path(), [] { return kNoon + 600; }, 12 * 3600});
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server_.url("/guide.xml"));
    tags.channels.append({"first", "ch0.tv", "", ""});
    guide_->setPlaylist(tags);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide_->importsPending() == 0; }, kWaitMs));
  }
  void TearDown() override {
    guide_.reset();
    setVideoEngineFactory({});
  }

  MediaPlayerPage* open(PlayerWindow& w, const QList<ChannelList>& groups) {
    auto* page = new MediaPlayerPage(menusOf(groups), groups[0].channels[0], groups, 1, 0);
    page->setGuide(guide_.get());
    w.navigator->push(page, PageTransition::plain);
    return w.player();
  }

  HttpTestServer server_;
  QTemporaryDir folder_;
  std::unique_ptr<GuideManager> guide_;
};

TEST_F(GuideScreenTest, NameBoxShowsNowAndNextAndTheMenuRowsTheirTitles) {
  PlayerWindow w;
  const QString red = QString::fromStdString(server_.url("/red/index.m3u8"));
  const QList<ChannelList> groups{group(
      "news", {channel("first", {red}), channel("Channel 1", {red}), channel("unknown", {red})})};
  MediaPlayerPage* page = open(w, groups);
  ASSERT_NE(page->guideBox(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->guideBox()->isVisible(); }, kWaitMs));
  GuideNowBox* box = page->guideBox();
  EXPECT_EQ(box->nowText(), QStringLiteral("Show 0-2  ") + guideClock(kNoon) + QChar(0x2013) +
                                guideClock(kNoon + 1800));
  EXPECT_EQ(box->nextText(),
            QStringLiteral("Next ") + guideClock(kNoon + 1800) + QStringLiteral("  Show 0-3"));
  // Drawn inside the picture's layers, above the channel name, once the
  // screen has grown to its full size.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->parentWidget()->width() == w.navigator->width(); },
                              kWaitMs));
  EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry()))
      << box->geometry().x() << "," << box->geometry().y() << " " << box->width() << "x"
      << box->height() << " in " << box->parentWidget()->width() << "x"
      << box->parentWidget()->height();
  EXPECT_GT(box->geometry().bottom(), box->parentWidget()->height() - 160);

  sendKey(w.window.get(), Qt::Key_Select);
  auto* menu = qobject_cast<Menu*>(w.navigator->top());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->guide(), nullptr);
  // Rows are drawn first and given their titles on a later turn.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return menu->guideTitle("Channel 1") == "Show 1-2"; }, kWaitMs));
  EXPECT_EQ(menu->guideTitle("first"), "Show 0-2");
  EXPECT_EQ(menu->guideTitle("unknown"), "");
  QLabel* panel = menu->guide()->panel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->text().contains("Show 0-3")) << panel->text().toStdString();
  EXPECT_TRUE(panel->text().contains("Show 0-5")) << panel->text().toStdString();
  // The focused row moves on: the panel follows, and a channel the guide
  // does not know shows none.
  sendKey(w.window.get(), Qt::Key_Down);
  EXPECT_TRUE(panel->text().contains("Show 1-3")) << panel->text().toStdString();
  sendKey(w.window.get(), Qt::Key_Down);
  EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace velmaro::test
