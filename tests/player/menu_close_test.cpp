// Leaving the channel menu by real key events from the X server (xdotool):
// Back and Escape close it as a TV's overlay closes, first coming back to the
// playing row from another column; OK on the playing row closes it too. None
// of them touches the playing stream: the same screen plays on and the engine
// opens nothing. OK on another row still changes the channel.
#include <gtest/gtest.h>

#include <QListView>

#include "model/channel_position.h"
#include "page_support.h"
#include "player/menu.h"
#include "player/video_engine.h"
#include "remote_invariant.h"

namespace velmaro::test {
namespace {

class MenuCloseTest : public ::testing::Test {
 protected:
  void SetUp() override { setup_.engineFactory = nullEngines(); }

  // The player on group 1, row 1, with its menu opened by the remote's OK.
  void openMenu(PlayerWindow& w) {
    const auto groups = twoGroups();
    w.navigator->push(new MediaPlayerPage(w.context, playerSession(w, groups, {1, 1})));
    page_ = w.player();
    ASSERT_NE(page_, nullptr);
    pressKeys(w.window.get(), {QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return menu(w) != nullptr; })) << "OK opened no menu";
    opens_ = engine()->opened().size();
  }
  static Menu* menu(PlayerWindow& w) { return qobject_cast<Menu*>(w.navigator->top()); }
  NullVideoEngine* engine() const { return static_cast<NullVideoEngine*>(page_->engine()); }
  static bool atPlayingRow(PlayerWindow& w) {
    Menu* m = menu(w);
    return m && m->focusArea() == QLatin1String("channel") && m->selectedMenuIndex() == 1 &&
           m->selectedChannelIndex() == 1 && w.window->focusWidget() == m->channelColumn();
  }
  // The menu has gone and the player has its keys back, still on the same
  // screen and stream: a Right on the one-address channel only toasts, and
  // once that toast is there every event the close fired has been handled.
  void expectPlayingUntouched(PlayerWindow& w, const char* what) {
    ASSERT_TRUE(waitFor([&] { return w.navigator->top() == page_ && !page_->keyGuard(); }))
        << what << ": the menu did not close";
    const auto toasts = w.feedback.toasts.size();
    pressKeys(w.window.get(), {QStringLiteral("Right")});
    ASSERT_TRUE(waitFor([&] { return w.feedback.toasts.size() > toasts; }))
        << what << ": the player did not take the next key";
    EXPECT_EQ(w.player(), page_) << what;
    EXPECT_EQ(engine()->opened().size(), opens_) << what << ": the stream was opened again";
    EXPECT_EQ(w.navigator->depth(), 2) << what;
    EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString()) << what;
  }

  PlayerSetup setup_;
  MediaPlayerPage* page_ = nullptr;
  qsizetype opens_ = 0;
};

TEST_F(MenuCloseTest, BackEscapeAndOkOnThePlayingRowCloseWithoutReopeningTheStream) {
  const struct {
    const char* what;
    QStringList keys;
  } cases[] = {
      {"Back", {"XF86Back"}},
      {"Escape", {"Escape"}},
      {"Select on the playing row", {"XF86Select"}},
      {"OK (Return) on the playing row", {"Return"}},
      {"OK after moving away and back", {"Down", "Up", "Return"}},
  };
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    openMenu(w);
    pressKeys(w.window.get(), c.keys);
    expectPlayingUntouched(w, c.what);
  }
}

TEST_F(MenuCloseTest, BackFromAnotherColumnFirstComesBackToThePlayingRowThenCloses) {
  const struct {
    const char* what;
    QStringList moves;
    const char* area;  // where the moves leave the keys
    int menuIndex;
    const char* back;
  } cases[] = {
      {"the group column", {"Left"}, "menu", 1, "XF86Back"},
      {"another group's channels", {"Left", "Down", "Right"}, "channel", 2, "XF86Back"},
      {"the user column", {"Left", "Up", "Right"}, "user", 0, "Escape"},
  };
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    openMenu(w);
    pressKeys(w.window.get(), c.moves);
    ASSERT_TRUE(waitFor([&] {
      return menu(w)->focusArea() == QLatin1String(c.area) &&
             menu(w)->selectedMenuIndex() == c.menuIndex;
    })) << c.what;
    MenuBackWatch watch;
    watch.beforeKey(*w.navigator, Qt::Key_Back);
    pressKeys(w.window.get(), {QString::fromLatin1(c.back)});
    EXPECT_TRUE(waitFor([&] { return atPlayingRow(w); })) << c.what;
    EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString()) << c.what;
    EXPECT_EQ(watch.afterKey(*w.navigator), QString()) << c.what;
    watch.beforeKey(*w.navigator, Qt::Key_Back);
    pressKeys(w.window.get(), {QString::fromLatin1(c.back)});
    expectPlayingUntouched(w, c.what);
    EXPECT_EQ(watch.afterKey(*w.navigator), QString()) << c.what;
    EXPECT_EQ(watch.closes(), 1) << c.what;
  }
}

TEST_F(MenuCloseTest, OkOnAnotherRowStillChangesTheChannel) {
  PlayerWindow w(setup_);
  openMenu(w);
  pressKeys(w.window.get(), {QStringLiteral("Down"), QStringLiteral("XF86Select")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player() != page_ && w.player()->position() == ChannelPosition{1, 2};
  }));
  // The engine goes with the screen to the next one and opens the new channel.
  auto* next = static_cast<NullVideoEngine*>(w.player()->engine());
  ASSERT_EQ(next->opened().size(), opens_ + 1);
  EXPECT_EQ(next->opened().last().url, QStringLiteral("http://127.0.0.1:9/g1c2"));
}

}  // namespace
}  // namespace velmaro::test
