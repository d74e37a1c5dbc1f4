// Searching from the player by real key events from the X server (xdotool):
// the search key opens the menu's text dialog, the results are a group after
// "my" with the first one focused, and OK plays it in real mpv; a programme
// title from the guide finds its channel; Back leaves the results as the
// menu's Back leaves any other place.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include "guide/guide_manager.h"
#include "kit/add_text_dialog.h"
#include "page_support.h"
#include "player/menu.h"
#include "player/menu_search.h"
#include "player/mpv_player.h"
#include "player_media.h"
#include "remote_invariant.h"
#include "support/http_test_server.h"
#include "support/qt_wait.h"
#include "xmltv_generator.h"

namespace velmaro::test {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

class MenuSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveMedia(server_, playerMedia());
    setup_.engineFactory = mpvEngines();
    // Programmes of 30 minutes from 11:00: "Show 1-2" is on at 12:10 on
    // "Channel 1", "Show 1-3" next.
    server_.serve("/guide.xml", {200, bench::makeXmltv({3, 10, kNoon - 3600, 30, 0}), "text/xml"});
    ASSERT_TRUE(folder_.isValid());
    guide_ = std::make_unique<GuideManager>(
        GuideManager::Options{folder_.path(), [] { return kNoon + 600; }, 12 * 3600});
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server_.url("/guide.xml"));
    guide_->setPlaylist(tags);
    ASSERT_TRUE(waitFor([&] { return guide_->importsPending() == 0; }));
  }
  void TearDown() override { guide_.reset(); }

  QString stream(int colour) const {
    return QString::fromStdString(
        server_.url("/" + playerMedia().hls[colour].name.toStdString() + "/index.m3u8"));
  }
  // Playing "BBC One" (red); "央视综合" plays blue, "Channel 1" lime.
  void openPlayer(PlayerWindow& w) {
    const QList<ChannelList> groups{
        group("news", {channel("BBC One", {stream(0)}), channel("Channel 1", {stream(1)})}),
        group("china", {channel("湖南卫视", {stream(0)}), channel("央视综合", {stream(2)})}),
    };
    PlayerSession& session = playerSession(w, groups, {1, 0});
    session.setGuide(guide_.get(), nullptr);
    w.navigator->push(new MediaPlayerPage(w.context, session), PageTransition::plain);
    page_ = w.player();
    ASSERT_NE(page_, nullptr);
    // mpv's view takes the window's activation when it is made, with no window
    // manager to give it back.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
  }
  // The menu, also while the dialog stands above it.
  static Menu* menu(PlayerWindow& w) { return w.window->findChild<Menu*>(); }
  static AddTextDialog* dialog(PlayerWindow& w) {
    return qobject_cast<AddTextDialog*>(w.navigator->top());
  }
  // From the player: the search key, the text, OK; the results are shown.
  void search(PlayerWindow& w, const char* key, const QString& text) {
    pressKeys(w.window.get(), {QString::fromLatin1(key)});
    ASSERT_TRUE(waitFor([&] { return dialog(w) != nullptr; })) << key << " opened no dialog";
    ASSERT_TRUE(waitFor([&] { return w.window->focusWidget() == dialog(w)->field(); }));
    pressKeys(w.window.get(), {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    typeText(w.window.get(), text);
    ASSERT_TRUE(waitFor([&] { return dialog(w) && dialog(w)->field()->text() == text; }));
    pressKeys(w.window.get(), {QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] {
      Menu* m = menu(w);
      return m && w.navigator->top() == m && m->selectedMenuIndex() == MenuSearch::kGroup &&
             m->search()->shown();
    })) << "no results for "
        << text.toStdString() << "; toasts: " << w.feedback.toasts.join(" | ").toStdString()
        << "; top: "
        << (w.navigator->top() ? w.navigator->top()->metaObject()->className() : "none")
        << "; menu " << (menu(w) ? menu(w)->selectedMenuIndex() : -1) << " busy "
        << (menu(w) ? menu(w)->search()->busy() : false);
  }

  HttpTestServer server_;
  PlayerSetup setup_;
  QTemporaryDir folder_;
  std::unique_ptr<GuideManager> guide_;
  MediaPlayerPage* page_ = nullptr;
};

TEST_F(MenuSearchTest, SearchKeyToPinyinInitialsToAPlayingResult) {
  PlayerWindow w(setup_);
  openPlayer(w);
  search(w, "XF86Search", QStringLiteral("yszh"));
  Menu* m = menu(w);
  EXPECT_EQ(m->menuColumn()->model()->index(1, 0).data().toString(), "Search: yszh");
  EXPECT_EQ(m->focusArea(), "channel");
  EXPECT_EQ(m->selectedChannelIndex(), 0);
  EXPECT_EQ(w.window->focusWidget(), m->channelColumn());
  EXPECT_EQ(m->channelColumn()->model()->rowCount(), 1);
  // The row carries the channel's own number in the playlist.
  EXPECT_EQ(m->channelColumn()->model()->index(0, 0).data(Menu::channelNumberRole).toLongLong(), 4);
  EXPECT_EQ(remoteInvariantBroken(*w.navigator).toStdString(), "");

  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player() != page_ && w.player()->position() == ChannelPosition{2, 1};
  })) << "OK on the result did not play it";
  auto* view = static_cast<MpvPlayer*>(w.player()->engine());
  EXPECT_TRUE(waitFor([&] {
    const QImage frame = view->grabFramebuffer();
    return nearColour(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor("blue"));
  })) << "the result's stream is not drawn";
}

TEST_F(MenuSearchTest, ProgrammeTitleFindsItsChannelAndBackLeavesTheResults) {
  PlayerWindow w(setup_);
  openPlayer(w);
  search(w, "slash", QStringLiteral("show 1-3"));
  Menu* m = menu(w);
  ASSERT_EQ(m->channelColumn()->model()->rowCount(), 1);
  const QModelIndex row = m->channelColumn()->model()->index(0, 0);
  EXPECT_EQ(row.data().toString(), "Channel 1");
  EXPECT_EQ(m->rowNote(0, "Channel 1"), "Next: Show 1-3");

  // Back: the results go and the menu is back on the playing row; Back again closes it.
  MenuBackWatch watch;
  watch.beforeKey(*w.navigator, Qt::Key_Back);
  pressKeys(w.window.get(), {QStringLiteral("XF86Back")});
  ASSERT_TRUE(waitFor([&] {
    return !m->search()->shown() && m->selectedMenuIndex() == 1 && m->selectedChannelIndex() == 0;
  }));
  EXPECT_EQ(m->menuColumn()->model()->rowCount(), 3);
  EXPECT_EQ(watch.afterKey(*w.navigator).toStdString(), "");
  EXPECT_EQ(remoteInvariantBroken(*w.navigator).toStdString(), "");
  watch.beforeKey(*w.navigator, Qt::Key_Back);
  pressKeys(w.window.get(), {QStringLiteral("XF86Back")});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == page_; }));
  EXPECT_EQ(watch.afterKey(*w.navigator).toStdString(), "");

  // The last search is offered again, ready to be sent or typed over.
  pressKeys(w.window.get(), {QStringLiteral("slash")});
  ASSERT_TRUE(waitFor([&] { return dialog(w) != nullptr; }));
  EXPECT_EQ(dialog(w)->field()->text(), "show 1-3");
  EXPECT_EQ(MenuSearch::recentSearches(*w.store, w.context.cipher()), QStringList{"show 1-3"});
}

TEST_F(MenuSearchTest, LettersInTheChannelColumnJumpToTheNextNameStartingWithThem) {
  PlayerWindow w(setup_);
  openPlayer(w);
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return menu(w) && menu(w)->isReady(); }));
  Menu* m = menu(w);
  ASSERT_TRUE(waitFor([&] { return w.window->focusWidget() == m->channelColumn(); }));
  pressKeys(w.window.get(), {QStringLiteral("c")});
  ASSERT_TRUE(waitFor([&] { return m->selectedChannelIndex() == 1; }));
  EXPECT_EQ(w.window->focusWidget(), m->channelColumn());
  EXPECT_EQ(remoteInvariantBroken(*w.navigator).toStdString(), "");
}

}  // namespace
}  // namespace velmaro::test
