// The guide on the player's screens: a real window, real mpv and a guide
// imported from a loopback server.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "guide/guide_manager.h"
#include "page_support.h"
#include "player/guide_now_box.h"
#include "player/guide_page.h"
#include "player/logo_cache.h"
#include "player/menu.h"
#include "player/menu_guide.h"
#include "player_media.h"
#include "support/http_test_server.h"
#include "support/images.h"
#include "support/qt_wait.h"
#include "xmltv_generator.h"

namespace velmaro::test {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

class GuideScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    setup_.engineFactory = mpvEngines();
    // The name stays up for the whole test, however slow the machine.
    setup_.playerTimings.channelNameMs = 600000;
    // Programmes of 30 minutes from 11:00: "Show i-2" is on at 12:10. As
    // grabbers publish it: a document type line first, and xz-compressed.
    std::string guide = bench::makeXmltv({3, 10, kNoon - 3600, 30, 0});
    guide.insert(guide.find("<tv"), "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n");
    server_.serve("/guide.xml", {200, bench::xzCompressed(guide), "application/octet-stream"});
    server_.serve("/logo.png", {200, pngOf(160, 80, Qt::red), "image/png"});
    ASSERT_TRUE(folder_.isValid());
    guide_ = std::make_unique<GuideManager>(
        GuideManager::Options{folder_.path(), [] { return kNoon + 600; }, 12 * 3600});
    logos_ = std::make_unique<LogoCache>(LogoCache::Options{
        folder_.filePath("logos"), 40, LogoCache::kDefaultCapBytes, [] { return kNoon; }});
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server_.url("/guide.xml"));
    const QString logo = QString::fromStdString(server_.url("/logo.png"));
    tags.channels.append({"first", "ch0.tv", "", logo});
    // Known to no guide, but with a logo (the same as the first's).
    tags.channels.append({"unknown", "", "", logo});
    guide_->setPlaylist(tags);
    ASSERT_TRUE(waitFor([&] { return guide_->importsPending() == 0; }));
  }
  void TearDown() override {
    guide_.reset();
    logos_.reset();
  }

  MediaPlayerPage* open(PlayerWindow& w, const QList<ChannelList>& groups) {
    PlayerSession& session = playerSession(w, groups);
    session.setGuide(guide_.get(), logos_.get());
    auto* page = new MediaPlayerPage(w.context, session);
    w.navigator->push(page, PageTransition::plain);
    return w.player();
  }

  HttpTestServer server_;
  PlayerSetup setup_;
  QTemporaryDir folder_;
  std::unique_ptr<GuideManager> guide_;
  // Shared by the screens and the menus, as the launcher shares its own.
  std::unique_ptr<LogoCache> logos_;
};

TEST_F(GuideScreenTest, NameBoxShowsNowNextAndLogoAndTheMenuRowsTheirTitlesAndLogos) {
  PlayerWindow w(setup_);
  const QString red = QString::fromStdString(server_.url("/red/index.m3u8"));
  const QList<ChannelList> groups{group(
      "news", {channel("first", {red}), channel("Channel 1", {red}), channel("unknown", {red})})};
  MediaPlayerPage* page = open(w, groups);
  ASSERT_NE(page->guideBox(), nullptr);
  ASSERT_TRUE(waitFor([&] { return page->guideBox()->isVisible(); }));
  GuideNowBox* box = page->guideBox();
  EXPECT_EQ(box->nowText(), QStringLiteral("Show 0-2  ") + guideClock(kNoon) + QChar(0x2013) +
                                guideClock(kNoon + 1800));
  EXPECT_EQ(box->nextText(),
            QStringLiteral("Next ") + guideClock(kNoon + 1800) + QStringLiteral("  Show 0-3"));
  // Drawn inside the picture's layers, above the channel name, once the
  // screen has grown to its full size.
  ASSERT_TRUE(waitFor([&] { return box->parentWidget()->width() == w.navigator->width(); }));
  EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry()))
      << box->geometry().x() << "," << box->geometry().y() << " " << box->width() << "x"
      << box->height() << " in " << box->parentWidget()->width() << "x"
      << box->parentWidget()->height();
  EXPECT_GT(box->geometry().bottom(), box->parentWidget()->height() - 160);

  // The channel's logo fills the name box's left end once it has arrived.
  const QLabel* logo = box->logo();
  ASSERT_TRUE(waitFor([&] { return logo->isVisible(); }));
  QWidget* nameBox = logo->parentWidget();
  EXPECT_TRUE(nameBox->rect().contains(logo->geometry()));
  EXPECT_LT(logo->geometry().right(), nameBox->contentsRect().left());
  EXPECT_EQ(logo->width(), 2 * logo->height());
  const QImage drawn = nameBox->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(logo->geometry().center()), QColor(Qt::red));

  sendKey(w.window.get(), Qt::Key_Select);
  auto* menu = qobject_cast<Menu*>(w.navigator->top());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->guide(), nullptr);
  // The menu draws from the name box's cache: the logo is at hand at once,
  // fetched once for both.
  EXPECT_FALSE(menu->guideLogo("first").isNull());
  EXPECT_EQ(server_.requestCount("/logo.png"), 1u);
  // Rows are drawn first and given their titles on a later turn.
  ASSERT_TRUE(waitFor([&] {
    return menu->guideTitle("Channel 1") == "Show 1-2" && menu->guideTitle("first") == "Show 0-2";
  }));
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

  // Picked, it opens a screen whose name box shows its logo from the cache
  // handed on, with no programme and no second download.
  sendKey(w.window.get(), Qt::Key_Select);
  ASSERT_TRUE(waitFor([&] {
    return w.player() != nullptr && w.player()->channel().name.value_or(QString()) == "unknown";
  }));
  GuideNowBox* next = w.player()->guideBox();
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(waitFor([&] { return next->logo()->isVisible(); }));
  EXPECT_FALSE(next->hasProgramme());
  EXPECT_FALSE(next->isVisible());
  EXPECT_EQ(server_.requestCount("/logo.png"), 1u);
}

TEST_F(GuideScreenTest, LogosFromLoopbackWithBrokenOnesNotAskedAgainForADay) {
  server_.serve("/logo.png", {200, pngOf(160, 80, Qt::red), "image/png"});
  server_.serve("/text.png", {200, "<html>not an image</html>", "image/png"});
  server_.serve("/huge.png", {200, std::string((1u << 20) + 10, 'x'), "image/png"});
  server_.redirect("/to-file.png", "file:///etc/hostname");
  server_.serveText("/missing.png", "gone", 404);
  QTemporaryDir logos;
  ASSERT_TRUE(logos.isValid());
  qint64 now = kNoon;
  LogoCache cache({logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }});
  QSignalSpy ready(&cache, &LogoCache::logoReady);
  QSignalSpy failed(&cache, &LogoCache::logoFailed);
  const std::string paths[] = {"/logo.png", "/text.png", "/huge.png", "/to-file.png",
                               "/missing.png"};
  for (const std::string& path : paths) {
    EXPECT_TRUE(cache.logo(QString::fromStdString(server_.url(path))).isNull());
  }
  EXPECT_TRUE(cache.logo("file:///etc/hostname").isNull());
  ASSERT_TRUE(waitFor([&] { return ready.size() + failed.size() == 6; }));
  ASSERT_EQ(ready.size(), 1);
  const QString good = QString::fromStdString(server_.url("/logo.png"));
  EXPECT_EQ(ready.first().first().toString(), good);
  const QImage logo = cache.logo(good);
  EXPECT_EQ(logo.size(), QSize(80, 40));  // scaled to the row's logo height
  EXPECT_EQ(logo.pixelColor(40, 20), QColor(Qt::red));

  // A new cache on the same folder: the good one comes from disk, the broken
  // ones are not asked for until a day has passed.
  const size_t requests = server_.requests().size();
  LogoCache again({logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }});
  QSignalSpy readyAgain(&again, &LogoCache::logoReady);
  for (const std::string& path : paths) again.logo(QString::fromStdString(server_.url(path)));
  ASSERT_TRUE(waitFor([&] { return readyAgain.size() == 1; }));
  QTest::qWait(100);
  EXPECT_EQ(server_.requests().size(), requests);
  // Decoded logos stay at hand within their memory cap; one that falls out
  // comes back from disk, not from the server.
  server_.serve("/square.png", {200, pngOf(40, 40, Qt::red), "image/png"});
  const QString square = QString::fromStdString(server_.url("/square.png"));
  LogoCache small(
      {logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }, 80 * 40 * 4});
  QSignalSpy readySmall(&small, &LogoCache::logoReady);
  small.logo(good);
  ASSERT_TRUE(waitFor([&] { return readySmall.size() == 1; }));
  small.logo(square);
  ASSERT_TRUE(waitFor([&] { return readySmall.size() == 2; }));
  EXPECT_FALSE(small.logo(square).isNull());
  EXPECT_TRUE(small.logo(good).isNull());
  ASSERT_TRUE(waitFor([&] { return readySmall.size() == 3; }));
  EXPECT_FALSE(small.logo(good).isNull());
  EXPECT_EQ(server_.requestCount("/logo.png"), 1u);

  now += LogoCache::kRetryAfterSeconds + 1;
  LogoCache nextDay({logos.path(), 40, LogoCache::kDefaultCapBytes, [&now] { return now; }});
  QSignalSpy failedNextDay(&nextDay, &LogoCache::logoFailed);
  nextDay.logo(QString::fromStdString(server_.url("/missing.png")));
  ASSERT_TRUE(waitFor([&] { return failedNextDay.size() == 1; }));
  EXPECT_EQ(server_.requestCount("/missing.png"), 2u);
}

// The guide grid: 2026-12-16 12:10 is "now"; the axis opens on 12:00 and shows
// 2 h 15 min (900 px of a 1280 px window at 200 px a half hour).
QString focusedTitle(const GuidePage& guide) {
  const auto programme = guide.focusedProgramme();
  return programme ? programme->title : QString();
}

TEST_F(GuideScreenTest, GridMovesAlongChannelsAndTimeShowsDetailsAndBackFindsThePlayerPlaying) {
  PlayerWindow w(setup_);
  const QString red = QString::fromStdString(server_.url("/red/index.m3u8"));
  const QList<ChannelList> groups{
      group("news",
            {channel("first", {red}), channel("Channel 1", {red}), channel("unknown", {red})}),
      group("more", {channel("Channel 2", {red})})};
  MediaPlayerPage* player = open(w, groups);
  ASSERT_TRUE(waitFor([&] { return !player->spinnerShown(); }));
  auto* mpv = dynamic_cast<MpvPlayer*>(player->engine());
  ASSERT_NE(mpv, nullptr);
  int frames = 0;
  mpv->setFrameObserver([&frames] { ++frames; });

  sendKey(w.window.get(), Qt::Key_G);
  auto* guide = qobject_cast<GuidePage*>(w.navigator->top());
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->geometry().size(), w.navigator->size());
  // The picture plays on under the grid.
  ASSERT_TRUE(waitFor([&] { return frames >= 3; }));
  EXPECT_EQ(guide->axisStart(), kNoon);
  EXPECT_EQ(focusedTitle(*guide), "Show 0-2");
  QStringList details = guide->detailsLines();
  ASSERT_GE(details.size(), 2);
  EXPECT_EQ(details[0], "Show 0-2");
  EXPECT_TRUE(details[1].contains(guideClock(kNoon) + QChar(0x2013) + guideClock(kNoon + 1800)))
      << details[1].toStdString();
  EXPECT_TRUE(details[1].contains("1  first")) << details[1].toStdString();

  struct Step {
    int key;
    const char* title;  // "" on a stretch without information
    qint64 axisStart;
  };
  const Step steps[] = {
      {Qt::Key_Down, "Show 1-2", kNoon},
      {Qt::Key_Right, "Show 1-3", kNoon},
      {Qt::Key_Right, "Show 1-4", kNoon},
      {Qt::Key_Right, "Show 1-5", kNoon},
      {Qt::Key_Right, "Show 1-6", kNoon},         // 14:00, still in view
      {Qt::Key_Right, "Show 1-7", kNoon + 9000},  // 14:30: the axis follows
      {Qt::Key_Home, "Show 1-2", kNoon},          // back to now
      {Qt::Key_Left, "Show 1-1", kNoon - 1800},   // ended at the axis' start
      {Qt::Key_Left, "Show 1-0", kNoon - 3600},
      {Qt::Key_Left, "", kNoon - 5400},  // before the guide begins
      {Qt::Key_Home, "Show 1-2", kNoon},
      {Qt::Key_Down, "", kNoon},  // a channel the guide does not know
      {Qt::Key_Down, "", kNoon},  // the group's last row stays
      {Qt::Key_Up, "Show 1-2", kNoon},
      {Qt::Key_PageUp, "Show 0-2", kNoon},
  };
  for (const Step& step : steps) {
    sendKey(w.window.get(), step.key);
    EXPECT_EQ(focusedTitle(*guide), step.title) << "after key " << step.key;
    EXPECT_EQ(guide->axisStart(), step.axisStart) << "after key " << step.key;
  }
  sendKey(w.window.get(), Qt::Key_Down);
  sendKey(w.window.get(), Qt::Key_Down);
  EXPECT_EQ(guide->detailsLines().value(0), "no information");

  // Typed digits go to that channel's row, in another group.
  sendKey(w.window.get(), Qt::Key_4);
  sendKey(w.window.get(), Qt::Key_Return);
  EXPECT_EQ(guide->group(), 2);
  EXPECT_EQ(guide->focusedRow(), 0);
  EXPECT_EQ(focusedTitle(*guide), "Show 2-2");

  // OK on a programme to come shows its details; Back closes them.
  sendKey(w.window.get(), Qt::Key_Right);
  sendKey(w.window.get(), Qt::Key_Return);
  QWidget* dialog = w.navigator->top();
  ASSERT_EQ(dialog->objectName(), "guideDetails");
  auto* text = dialog->findChild<QLabel*>("guideDetailsText");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().startsWith("Show 2-3\nChannel 2")) << text->text().toStdString();
  sendKey(w.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == guide; }));
  // OK on one that has ended: no archive yet.
  sendKey(w.window.get(), Qt::Key_Left);
  sendKey(w.window.get(), Qt::Key_Left);
  EXPECT_EQ(focusedTitle(*guide), "Show 2-1");
  sendKey(w.window.get(), Qt::Key_Return);
  EXPECT_EQ(w.feedback.toasts.value(w.feedback.toasts.size() - 1), "This channel has no archive");
  EXPECT_EQ(w.navigator->top(), guide);

  // Back: the same screen, on the same channel, still drawing frames.
  sendKey(w.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == player; }));
  EXPECT_EQ(player->channel().name.value_or(QString()), "first");
  EXPECT_EQ(w.window->focusWidget(), player);
  const int framesAtBack = frames;
  EXPECT_TRUE(waitFor([&] { return frames > framesAtBack; }));
  EXPECT_FALSE(player->errorBoxShown());
  // Its keys are its own again.
  EXPECT_FALSE(player->keyGuard());
}

TEST_F(GuideScreenTest, GuideOpensFromTheMenuAndTheGuideKeyAndOkOnNowPlaysThatChannel) {
  PlayerWindow w(setup_);
  const QString red = QString::fromStdString(server_.url("/red/index.m3u8"));
  const QList<ChannelList> groups{
      group("news", {channel("first", {red}), channel("Channel 1", {red})})};
  MediaPlayerPage* player = open(w, groups);
  // The menu's own column: Left to the groups, Up to it, Right into it, and
  // down its buttons to "Guide".
  sendKey(w.window.get(), Qt::Key_Select);
  auto* menu = qobject_cast<Menu*>(w.navigator->top());
  ASSERT_NE(menu, nullptr);
  for (int key :
       {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
    sendKey(w.window.get(), key);
  }
  ASSERT_EQ(w.window->focusWidget(), static_cast<QWidget*>(menu->slotButton(3)));
  EXPECT_EQ(menu->slotButton(3)->text(), "Guide");
  sendKey(w.window.get(), Qt::Key_Return);
  auto* guide = qobject_cast<GuidePage*>(w.navigator->top());
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(w.navigator->entries().size(), 3);  // launcher, player, guide: the menu went
  // OK on the channel that plays leaves it playing, untouched.
  sendKey(w.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == player; }));
  EXPECT_FALSE(player->keyGuard());

  // The remote's guide key; OK on what is on now on another channel plays it.
  sendKey(w.window.get(), Qt::Key_Guide);
  guide = qobject_cast<GuidePage*>(w.navigator->top());
  ASSERT_NE(guide, nullptr);
  sendKey(w.window.get(), Qt::Key_Down);
  EXPECT_EQ(focusedTitle(*guide), "Show 1-2");
  sendKey(w.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] {
    return w.player() != nullptr && w.player()->channel().name.value_or(QString()) == "Channel 1";
  }));
  EXPECT_FALSE(w.player()->keyGuard());
}

}  // namespace
}  // namespace velmaro::test
