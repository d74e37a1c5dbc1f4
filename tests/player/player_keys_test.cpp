// The player's keys and the channel menu, on the null engine: stepping across
// groups, the key guard, Return as Select, the menu's key table and scrolling,
// and the remote's other keys: Back, channel and page keys, digits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <functional>

#include "context/event_bus.h"
#include "kit/update_dialog.h"
#include "model/channel_position.h"
#include "page_support.h"
#include "player/channel_number_box.h"
#include "player/menu.h"
#include "player/time_shift.h"
#include "player/video_engine.h"
#include "remote_invariant.h"

namespace velmaro::test {
namespace {

// Builds one group per entry of sizes, named "group <k>", with channels "g<k>c<i>" on addresses
// that never answer, the same shape as twoGroups. For example {2, 0, 3} gives group 1 with g1c0
// and g1c1, an empty group 2, and group 3 with g3c0 to g3c2.
QList<ChannelList> numberedGroups(std::initializer_list<int> sizes) {
  QList<ChannelList> groups;
  int k = 1;
  for (int size : sizes) {
    QList<Channel> channels;
    for (int i = 0; i < size; ++i)
      channels.append(channel(QStringLiteral("g%1c%2").arg(k).arg(i),
                              {QStringLiteral("http://127.0.0.1:9/g%1c%2").arg(k).arg(i)}));
    groups.append(group(QStringLiteral("group %1").arg(k), channels));
    // k counts up for empty groups too. That keeps each group's number equal to its menu index,
    // since menusOf puts "my" at index 0 and the groups start at 1.
    ++k;
  }
  return groups;
}

class PlayerKeysTest : public ::testing::Test {
 protected:
  // The null engines draw nothing, and each engine records the addresses it opened with their
  // headers. The tests read those records back through NullVideoEngine::opened.
  void SetUp() override { setup_.engineFactory = nullEngines(); }

  // Returns whatever is on top after the push, cast to a player, so a caller gets null if the page
  // did not end up on top.
  MediaPlayerPage* open(PlayerWindow& w, const QList<ChannelList>& groups, ChannelPosition at) {
    w.navigator->push(new MediaPlayerPage(w.context, playerSession(w, groups, at)));
    return w.player();
  }
  // Sends key and waits for the player that replaces the current one.
  static MediaPlayerPage* zap(PlayerWindow& w, int key) {
    // A channel change replaces the page, so the old pointer is kept to tell the new player from
    // the old one.
    MediaPlayerPage* before = w.player();
    sendKey(w.window.get(), key);
    // Only an EXPECT, so a failed wait lets the caller go on; it then gets the old player or null
    // back.
    EXPECT_TRUE(waitFor([&] { return w.player() && w.player() != before; }))
        << "no new player after the key";
    return w.player();
  }
  // Null while the top of the navigator is not the menu, which is how the tests tell whether a key
  // opened or closed it.
  static Menu* menuOf(PlayerWindow& w) { return qobject_cast<Menu*>(w.navigator->top()); }
  PlayerSetup setup_;
};

TEST_F(PlayerKeysTest, UpAndDownWrapAcrossGroupsAndStoreThePosition) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({2, 0, 3});
  open(w, groups, {3, 2});
  // Trace from {3, 2}, the last row of the last group: Down wraps to {1, 0} and Up wraps back. Up
  // from {3, 0} skips the empty group 2 and lands on {1, 1}, and Down from {1, 1} skips it the
  // other way.
  const struct {
    int key;
    ChannelPosition expected;
  } steps[] = {
      {Qt::Key_Down, {1, 0}},  // last of the last group wraps to group 1
      {Qt::Key_Up, {3, 2}},    // and back
      {Qt::Key_Up, {3, 1}},   {Qt::Key_Up, {3, 0}},
      {Qt::Key_Up, {1, 1}},  // the empty group 2 is passed over
      {Qt::Key_Down, {3, 0}},
  };
  for (const auto& step : steps) {
    MediaPlayerPage* page = zap(w, step.key);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->position(), step.expected);
    EXPECT_EQ(page->channel().name, channelAt(groups, step.expected)->name);
    // Each step writes the new position to the store, keeping the menu and channel indexes apart.
    EXPECT_EQ(w.store->value(keys::cachedPlayingMenuIndex), step.expected.menuIndex);
    EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), step.expected.channelIndex);
    auto* engine = static_cast<NullVideoEngine*>(page->engine());
    ASSERT_FALSE(engine->opened().isEmpty());
    // Each new player opens the channel's first address and sends the stream user agent as its
    // only header.
    EXPECT_EQ(engine->opened().last().url, channelAt(groups, step.expected)->urls.first());
    EXPECT_EQ(engine->opened().last().headers, (HttpHeaders{{"User-Agent", kStreamUserAgent}}));
  }
  // The blank widget pushed by PlayerWindow plus one player: each step replaced the player instead
  // of stacking another.
  EXPECT_EQ(w.navigator->depth(), 2);
}

TEST_F(PlayerKeysTest, AddressSwitchingWrapsAndToasts) {
  PlayerWindow w(setup_);
  QList<ChannelList> groups{group(
      "g",
      {channel("three", {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"}),
       channel("one", {"http://127.0.0.1:9/only"})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  auto* engine = static_cast<NullVideoEngine*>(page->engine());
  // sourceIndex counts from 0 while the toast counts from 1. Left from address 0 wraps to 2
  // ("3/3"), then two Rights go 2 to 0 to 1, ending on address "b".
  sendKey(w.window.get(), Qt::Key_Left);
  EXPECT_EQ(page->sourceIndex(), 2);
  sendKey(w.window.get(), Qt::Key_Right);
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_EQ(page->sourceIndex(), 1);
  EXPECT_EQ(engine->opened().last().url, QStringLiteral("http://127.0.0.1:9/b"));
  EXPECT_EQ(w.feedback.toasts,
            (QStringList{"Switch Source 3/3", "Switch Source 1/3", "Switch Source 2/3"}));
  page = zap(w, Qt::Key_Down);
  engine = static_cast<NullVideoEngine*>(page->engine());
  // The count of opens before Right, to show that switching on a single-address channel reopens
  // nothing.
  const auto opens = engine->opened().size();
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_EQ(w.feedback.toasts.last(), QStringLiteral("Switch Source 1/1"));
  EXPECT_EQ(engine->opened().size(), opens);  // not reopened
}

TEST_F(PlayerKeysTest, ReturnOpensTheMenuWhichGuardsThePlayerAndPicksWithReturn) {
  const struct {
    const char* what;
    int openKey;
    int pickKey;
  } cases[] = {
      {"remote OK (Return)", Qt::Key_Return, Qt::Key_Return},
      {"Select", Qt::Key_Select, Qt::Key_Select},
      {"keypad Enter", Qt::Key_Enter, Qt::Key_Enter},
  };
  // Each case gets a fresh window, so a guard or menu left over from one key cannot change the
  // next case.
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    const auto groups = numberedGroups({3, 4});
    MediaPlayerPage* page = open(w, groups, {1, 1});
    sendKey(w.window.get(), c.openKey);
    Menu* menu = menuOf(w);
    ASSERT_NE(menu, nullptr) << c.what;
    EXPECT_TRUE(page->keyGuard()) << c.what;
    EXPECT_EQ(menu->focusArea(), QStringLiteral("channel"));
    EXPECT_EQ(menu->selectedChannelIndex(), 1);
    // Down moves the menu's row; the player ignores its keys meanwhile.
    sendKey(w.window.get(), Qt::Key_Down);
    EXPECT_EQ(menu->selectedChannelIndex(), 2) << c.what;
    // The menu only moved its row and no channel was changed, so the position keys in the store
    // are still unset.
    EXPECT_EQ(w.store->get(keys::cachedPlayingChannelIndex), std::nullopt) << c.what;
    sendKey(w.window.get(), c.pickKey);
    ASSERT_TRUE(waitFor([&] {
      return w.player() && w.player()->position() == ChannelPosition{1, 2};
    })) << c.what;
    EXPECT_FALSE(w.player()->keyGuard());
    EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), 2);
    // Keys work again on the new player.
    MediaPlayerPage* after = zap(w, Qt::Key_Down);
    // From {1, 2}, the last row of group 1, Down goes to the first row of group 2.
    EXPECT_EQ(after->position(), (ChannelPosition{2, 0})) << c.what;
  }
}

TEST_F(PlayerKeysTest, MenuKeyTableMovesWithoutWrapping) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({3, 2});
  open(w, groups, {1, 0});
  sendKey(w.window.get(), Qt::Key_Return);
  Menu* menu = menuOf(w);
  ASSERT_NE(menu, nullptr);
  // Each row gives the key sent and the focus area and indexes expected after it. Unlike the
  // player, the menu stops at its first and last rows and entries instead of wrapping.
  const struct {
    int key;
    const char* area;
    int menuIndex, channelIndex, userIndex;
  } steps[] = {
      {Qt::Key_Up, "channel", 1, 0, 0},  // row 0 stays
      {Qt::Key_Down, "channel", 1, 1, 0},   {Qt::Key_Left, "menu", 1, 1, 0},
      {Qt::Key_Down, "menu", 2, 0, 0},  // another group starts at row 0
      {Qt::Key_Down, "menu", 2, 0, 0},  // last entry stays
      {Qt::Key_Right, "channel", 2, 0, 0},  {Qt::Key_Down, "channel", 2, 1, 0},
      {Qt::Key_Down, "channel", 2, 1, 0},    // last row stays
      {Qt::Key_Return, "channel", 2, 1, 0},  // picks; checked below
  };
  // Sends every step but the last, checking the state after each one.
  for (size_t i = 0; i + 1 < std::size(steps); ++i) {
    sendKey(w.window.get(), steps[i].key);
    EXPECT_EQ(menu->focusArea(), QString::fromLatin1(steps[i].area)) << "step " << i;
    EXPECT_EQ(menu->selectedMenuIndex(), steps[i].menuIndex) << "step " << i;
    EXPECT_EQ(menu->selectedChannelIndex(), steps[i].channelIndex) << "step " << i;
  }
  // Entry 0 shows the user column; Right goes to the first shown slot.
  sendKey(w.window.get(), Qt::Key_Left);
  // From menu entry 2, two Ups reach entry 0 and the third finds nothing above it.
  sendKey(w.window.get(), Qt::Key_Up);
  sendKey(w.window.get(), Qt::Key_Up);
  sendKey(w.window.get(), Qt::Key_Up);  // entry 0 stays
  EXPECT_EQ(menu->selectedMenuIndex(), 0);
  EXPECT_TRUE(menu->userColumn()->isVisible());
  EXPECT_FALSE(menu->channelColumn()->isVisible());
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_EQ(menu->focusArea(), QStringLiteral("user"));
  EXPECT_EQ(menu->userIndex(), 0);  // nobody signed in: the login slot shows
  sendKey(w.window.get(), Qt::Key_Down);
  sendKey(w.window.get(), Qt::Key_Down);
  sendKey(w.window.get(), Qt::Key_Down);
  sendKey(w.window.get(), Qt::Key_Down);
  sendKey(w.window.get(), Qt::Key_Down);  // the last slot, the search, stays
  // After five Downs the focus sits on the last slot; further Downs keep it there.
  EXPECT_EQ(menu->userIndex(), Menu::kSlotCount - 1);
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(Menu::kSlotCount - 1));
  // Right goes back to the first shown slot, not to the slot that had the focus last.
  sendKey(w.window.get(), Qt::Key_Left);
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_EQ(menu->userIndex(), 0);  // back to the first shown slot
  EXPECT_EQ(w.navigator->top(), menu);
}

TEST_F(PlayerKeysTest, MenuOpensWithThePlayingRowAboutTheMiddle) {
  // With 60-pixel rows in a 1080-pixel column, row 50 starts at 3000, and 3000 less half the
  // column (540) gives 2460. For row 195 the scroll stops at the end, 200 × 60 − 1080 = 10920. Row
  // 5 is near the top, so the scroll stays at 0.
  const struct {
    int height, channel, count, expected;
  } cases[] = {
      {1080, 50, 200, 2460},
      {1080, 195, 200, 10920},
      {1080, 5, 200, 0},
  };
  for (const auto& c : cases) {
    PlayerWindow w(setup_, c.height);
    const auto groups = numberedGroups({c.count});
    open(w, groups, {1, c.channel});
    sendKey(w.window.get(), Qt::Key_Return);
    Menu* menu = menuOf(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(waitFor([&] { return menu->channelScrollPosition() == c.expected; }))
        << c.channel << ": at " << menu->channelScrollPosition();
    EXPECT_EQ(w.window->focusWidget(), menu->channelColumn());
    // Whatever the scroll, the playing row must be at least partly inside the viewport.
    const QRect row =
        menu->channelColumn()->visualRect(menu->channelColumn()->model()->index(c.channel, 0));
    EXPECT_TRUE(menu->channelColumn()->viewport()->rect().intersects(row)) << c.channel;
  }
}

TEST_F(PlayerKeysTest, EveryWayOfClosingTheMenuClearsTheKeyGuard) {
  // Each way closes the menu and must give the keys back to the same player, without a new page
  // and with the guard cleared.
  const struct {
    const char* what;
    std::function<void(PlayerWindow&)> close;
  } ways[] = {
      {"a click beside it",
       [](PlayerWindow& w) {
         // The click goes to the menu, at a point that the test takes to be beside its columns.
         QTest::mouseClick(w.navigator->top(), Qt::LeftButton, {}, QPoint(1000, 300));
       }},
      {"Escape", [](PlayerWindow& w) { sendKey(w.window.get(), Qt::Key_Escape); }},
      {"Back", [](PlayerWindow& w) { sendKey(w.window.get(), Qt::Key_Back); }},
      {"Select on the playing row",
       [](PlayerWindow& w) { sendKey(w.window.get(), Qt::Key_Select); }},
  };
  for (const auto& way : ways) {
    PlayerWindow w(setup_);
    const auto groups = numberedGroups({3});
    MediaPlayerPage* page = open(w, groups, {1, 0});
    sendKey(w.window.get(), Qt::Key_Return);
    ASSERT_NE(menuOf(w), nullptr) << way.what;
    way.close(w);
    EXPECT_EQ(w.navigator->top(), page) << way.what;
    EXPECT_TRUE(waitFor([&] { return !page->keyGuard(); })) << way.what;
    // The last case picks the row that is already playing, so no new player is made.
    EXPECT_EQ(w.player(), page) << way.what;
  }
}

}  // namespace
}  // namespace velmaro::test

namespace velmaro::test {
namespace {

// Up, Down, digits and the menu all ask the session; it moves only to a
// channel that exists, and only then keeps the position and tells the screen.
TEST_F(PlayerKeysTest, TheSessionMovesOnlyToAChannelThatExists) {
  PlayerWindow w(setup_);
  // Two rows in group 1, an empty group 2 and no group 3, starting from {1, 1}.
  const auto groups = numberedGroups({2, 0});
  PlayerSession& session = playerSession(w, groups, {1, 1});
  int told = 0;
  QObject::connect(&session, &PlayerSession::channelChanged, [&told] { ++told; });
  // Refused are: the empty group, a row past the end of group 1, a group that does not exist, and
  // index 0, which is "my" and holds no channels from the playlist. Only {1, 0} is accepted.
  const struct {
    ChannelPosition to;
    bool moves;
  } asks[] = {{{2, 0}, false}, {{1, 2}, false}, {{3, 0}, false}, {{0, 0}, false}, {{1, 0}, true}};
  for (const auto& ask : asks) {
    const int before = told;
    EXPECT_EQ(session.changeChannel(ask.to), ask.moves)
        << ask.to.menuIndex << "/" << ask.to.channelIndex;
    EXPECT_EQ(told - before, ask.moves ? 1 : 0);
    const ChannelPosition now = ask.moves ? ask.to : ChannelPosition{1, 1};
    EXPECT_EQ(session.position(), now);
    EXPECT_EQ(session.channel().name, channelAt(groups, now)->name);
  }
  // Only the accepted move wrote the store, so it holds {1, 0}.
  EXPECT_EQ(w.store->value(keys::cachedPlayingMenuIndex), 1);
  EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), 0);
}

TEST_F(PlayerKeysTest, AcceptingARefreshedPlaylistReplacesTheCacheAndClosesThePlayer) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({2});
  MediaPlayerPage* page = open(w, groups, {1, 1});
  // Becomes null once the page is destroyed, which tells a closed player from one that was only
  // covered.
  QPointer<MediaPlayerPage> guard(page);
  w.store->set(keys::cachedChannelLists, QStringLiteral("old"));
  w.store->set(keys::cachedNewChannelLists, QStringLiteral("new groups"));
  w.store->set(keys::cachedNewContent, QStringLiteral("new text"));
  w.store->set(keys::cachedPlayingMenuIndex, 1);
  w.store->set(keys::cachedPlayingChannelIndex, 1);
  // The new lists and text are already waiting in the store, and the event makes the player offer
  // them.
  w.context.events().fire(RefreshChannelListsEvent{});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() != page; }));
  QWidget* dialog = w.navigator->top();
  ASSERT_EQ(dialog->objectName(), QStringLiteral("refreshDialog"));
  EXPECT_EQ(w.window->focusWidget()->objectName(), QStringLiteral("yes"));
  sendKey(w.window.get(), Qt::Key_Return);  // the kit's activation presses YES
  // After YES the new lists take the place of the cache, the "new" keys are dropped, and the saved
  // position is cleared. The player closes and only the first widget is left.
  ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
  EXPECT_EQ(w.store->value(keys::cachedChannelLists), QStringLiteral("new groups"));
  EXPECT_EQ(w.store->value(keys::cachedContent), QStringLiteral("new text"));
  EXPECT_EQ(w.store->get(keys::cachedNewChannelLists), std::nullopt);
  EXPECT_EQ(w.store->get(keys::cachedPlayingMenuIndex), std::nullopt);
  EXPECT_EQ(w.store->get(keys::cachedPlayingChannelIndex), std::nullopt);
  EXPECT_EQ(w.navigator->depth(), 1);
}

// Given as the context's web opener, it makes the browser refuse to open any address.
bool refuseToOpen(const QUrl&) { return false; }

TEST_F(PlayerKeysTest, UpdateDialogFormsAndTheDownloadNotice) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({2});
  MediaPlayerPage* page = open(w, groups, {1, 0});
  // forced 1 and 2 get an address that cannot be parsed; forced 0 gets a valid one and relies on
  // the refusing opener.
  for (int forced : {1, 0, 2}) {
    // A malformed address (forced 1 and 2), and a browser that refuses (0), show the notice.
    const QString url =
        forced == 0 ? QStringLiteral("https://example.invalid/") : QStringLiteral("not a url");
    auto* dialog = new UpdateDialog(w.context, url, forced, QStringLiteral("x"));
    dialog->present(w.navigator);
    // Only forced 1 offers exit in place of cancel.
    EXPECT_EQ(dialog->otherButton()->objectName(),
              QString::fromLatin1(forced == 1 ? "exit" : "cancel"));
    EXPECT_EQ(w.window->focusWidget(), dialog->updateButton());
    // Escape does not close the update dialog, whatever the form.
    sendKey(w.window.get(), Qt::Key_Escape);
    ASSERT_EQ(w.navigator->top(), dialog) << forced;
    w.context.webOpener = refuseToOpen;
    dialog->updateButton()->click();
    ASSERT_NE(w.navigator->top(), dialog) << forced;
    EXPECT_EQ(w.navigator->top()->objectName(), QStringLiteral("downloadNotice"));
    sendKey(w.window.get(), Qt::Key_Return);  // "Done" has the focus
    EXPECT_EQ(w.navigator->top(), dialog) << forced;
    w.context.webOpener = {};
    // For forced 1 the other button is exit, so the dialog is taken off by hand before the cancel
    // check.
    if (forced == 1) {
      w.navigator->finish(dialog);  // exit would end the test process
      continue;
    }
    dialog->otherButton()->click();
    EXPECT_EQ(w.navigator->top(), page);
  }
}

}  // namespace
}  // namespace velmaro::test

namespace velmaro::test {
namespace {

// Presses, releases or auto-repeats key at the focus widget, one event at a time.
void sendKeyEvent(QWidget* window, QEvent::Type type, int key, bool autoRepeat = false) {
  // Goes to the focus widget as the platform would send it, or to the window when nothing has
  // focus.
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(target, &event);
}

TEST_F(PlayerKeysTest, BackAndEscapeOnThePlayerDoNothingWhileDialogsAboveStillClose) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({3});
  MediaPlayerPage* page = open(w, groups, {1, 1});
  // The player ignores both keys: the depth stays 2 and the remote's rules still hold.
  for (int key : {Qt::Key_Escape, Qt::Key_Back}) {
    sendKey(w.window.get(), key);
    EXPECT_EQ(w.navigator->top(), page) << key;
    EXPECT_EQ(w.navigator->depth(), 2) << key;
    EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString()) << key;
  }
  w.context.events().fire(RefreshChannelListsEvent{});
  ASSERT_TRUE(
      waitFor([&] { return w.navigator->top()->objectName() == QStringLiteral("refreshDialog"); }));
  // The refresh dialog does close on Back, back to the same player.
  sendKey(w.window.get(), Qt::Key_Back);
  EXPECT_EQ(w.navigator->top(), page);
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
}

TEST_F(PlayerKeysTest, PlayKeysPauseAndRewindALiveChannelAndEndReturnsToLive) {
  PlayerWindow w(setup_);
  QList<ChannelList> groups{
      group("g", {channel("two", {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"}),
                  channel("next", {"http://127.0.0.1:9/n"})})};
  MediaPlayerPage* page = open(w, groups, {1, 0});
  auto* engine = static_cast<NullVideoEngine*>(page->engine());
  QLabel* mark = page->timeShift()->mark();
  EXPECT_FALSE(mark->isVisible());

  // Space pauses, and the time-shift mark shows the pause.
  sendKey(w.window.get(), Qt::Key_Space);
  EXPECT_TRUE(engine->paused());
  EXPECT_TRUE(mark->isVisible());
  EXPECT_TRUE(mark->text().startsWith("Paused")) << mark->text().toStdString();
  sendKey(w.window.get(), Qt::Key_MediaTogglePlayPause);
  EXPECT_FALSE(engine->paused());
  sendKey(w.window.get(), Qt::Key_AudioRewind);
  sendKey(w.window.get(), Qt::Key_AudioRewind);
  // The mark reads 0:20 after two steps, so one step is 10 seconds.
  EXPECT_EQ(engine->secondsBehind(), 2 * TimeShift::kStepSeconds);
  EXPECT_EQ(mark->text(), QStringLiteral("0:20 behind live"));
  // Forward takes off one step of the delay.
  sendKey(w.window.get(), Qt::Key_AudioForward);
  EXPECT_EQ(engine->secondsBehind(), TimeShift::kStepSeconds);
  // The last step forward lands on live rather than short of it.
  sendKey(w.window.get(), Qt::Key_AudioForward);
  EXPECT_EQ(engine->secondsBehind(), 0);
  EXPECT_EQ(mark->text(), QStringLiteral("LIVE"));
  EXPECT_TRUE(waitFor([&] { return !mark->isVisible(); }));

  // End leaves a pause and a rewind together and returns straight to live.
  sendKey(w.window.get(), Qt::Key_MediaPause);
  sendKey(w.window.get(), Qt::Key_AudioRewind);
  sendKey(w.window.get(), Qt::Key_End);
  EXPECT_FALSE(engine->paused());
  EXPECT_EQ(engine->secondsBehind(), 0);

  // Left and Right keep switching addresses, and leave time-shift.
  sendKey(w.window.get(), Qt::Key_Space);
  // Space paused on address "a"; Right opens "b" and plays it live.
  sendKey(w.window.get(), Qt::Key_Right);
  EXPECT_EQ(engine->opened().last().url, QStringLiteral("http://127.0.0.1:9/b"));
  EXPECT_FALSE(engine->paused());
  EXPECT_FALSE(page->timeShift()->isBehind());
  EXPECT_FALSE(mark->isVisible());
  // Down still changes channel, and the new one plays live.
  page = zap(w, Qt::Key_Down);
  EXPECT_FALSE(static_cast<NullVideoEngine*>(page->engine())->paused());
  EXPECT_FALSE(page->timeShift()->mark()->isVisible());
}

TEST_F(PlayerKeysTest, ChannelAndPageKeysStepLikeUpAndDown) {
  // Starting from {1, 2}, the last row of group 1, each down key goes to {2, 0} and each up key to
  // {1, 1}, just as Down and Up would.
  const struct {
    int key;
    ChannelPosition expected;
  } cases[] = {
      {Qt::Key_PageDown, {2, 0}},
      {Qt::Key_ChannelDown, {2, 0}},
      {Qt::Key_PageUp, {1, 1}},
      {Qt::Key_ChannelUp, {1, 1}},
  };
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    const auto groups = numberedGroups({3, 2});
    open(w, groups, {1, 2});
    MediaPlayerPage* page = zap(w, c.key);
    ASSERT_NE(page, nullptr) << c.key;
    EXPECT_EQ(page->position(), c.expected) << c.key;
  }
}

TEST_F(PlayerKeysTest, DigitsJumpByTheMenusNumberingAfterAPauseOrAtOnceOnOk) {
  // A short entry delay keeps the wait for a typed number brief.
  setup_.playerTimings.numberEntryMs = 300;
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({3, 0, 4});
  MediaPlayerPage* page = open(w, groups, {1, 0});
  // 6 is the third channel of group 3: the empty group 2 takes no numbers.
  sendKey(w.window.get(), Qt::Key_6);
  // The digit shows at once, and the jump waits for the pause to run out.
  EXPECT_TRUE(page->numberBox()->isVisible());
  EXPECT_EQ(page->numberBox()->text(), QStringLiteral("6"));
  // Group 1 takes numbers 1 to 3 and group 3 takes 4 to 7, so 6 is row 2 of group 3.
  ASSERT_TRUE(waitFor([&] { return w.player() != page; }));
  page = w.player();
  EXPECT_EQ(page->position(), (ChannelPosition{3, 2}));
  EXPECT_EQ(w.store->value(keys::cachedPlayingChannelIndex), 2);
  // OK takes the number at once, and opens no menu.
  sendKey(w.window.get(), Qt::Key_0);
  sendKey(w.window.get(), Qt::Key_2);
  // The leading zero is kept in the box; the number is 2, row 1 of group 1.
  EXPECT_EQ(page->numberBox()->text(), QStringLiteral("02"));
  sendKey(w.window.get(), Qt::Key_Return);
  // No wait: OK makes the jump happen within the key event.
  ASSERT_NE(w.player(), page);
  page = w.player();
  EXPECT_EQ(page->position(), (ChannelPosition{1, 1}));
  EXPECT_EQ(menuOf(w), nullptr);
  // A number past the end shows nothing more and keeps the channel.
  sendKey(w.window.get(), Qt::Key_8);
  // Seven channels are numbered, so 8 matches none and the box closes.
  sendKey(w.window.get(), Qt::Key_Return);
  EXPECT_EQ(w.player(), page);
  EXPECT_FALSE(page->numberBox()->isVisible());
  QTest::qWait(setup_.playerTimings.numberEntryMs * 2);
  EXPECT_EQ(w.player(), page);
  // A number that comes due under a dialog leaves the dialog and the channel.
  sendKey(w.window.get(), Qt::Key_4);
  // The 4 is typed but the dialog arrives before the pause runs out.
  w.context.events().fire(RefreshChannelListsEvent{});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() != page; }));
  QWidget* dialog = w.navigator->top();
  // When the number comes due the dialog stays on top and the player stays under it.
  QTest::qWait(setup_.playerTimings.numberEntryMs * 2);
  EXPECT_EQ(w.navigator->top(), dialog);
  EXPECT_EQ(w.navigator->entries().value(1), page);
}

TEST_F(PlayerKeysTest, MenuNumbersTheChannelsAndPagesTheChannelColumn) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({3, 0, 50000});
  open(w, groups, {3, 0});
  sendKey(w.window.get(), Qt::Key_Return);
  Menu* menu = menuOf(w);
  ASSERT_NE(menu, nullptr);
  QAbstractItemModel* rows = menu->channelColumn()->model();
  // Group 3 starts after the three channels of group 1; the empty group takes no numbers, so its
  // row 0 is 4.
  EXPECT_EQ(rows->index(0, 0).data(Menu::channelNumberRole).toLongLong(), 4);
  // 3 + 50000 gives the last number, 50003.
  EXPECT_EQ(rows->index(49999, 0).data(Menu::channelNumberRole).toLongLong(), 50003);
  // Rows per page, taking the column's rows to be 60 pixels high.
  const int page = menu->channelColumn()->viewport()->height() / 60;
  ASSERT_GT(page, 1);
  // Page keys move by a whole page and stop at the first and last rows. End and Home jump to the
  // last and first rows.
  const struct {
    int key;
    int row;
  } steps[] = {
      {Qt::Key_PageDown, page}, {Qt::Key_PageDown, 2 * page}, {Qt::Key_PageUp, page},
      {Qt::Key_End, 49999},     {Qt::Key_PageDown, 49999},    {Qt::Key_PageUp, 49999 - page},
      {Qt::Key_Home, 0},        {Qt::Key_PageUp, 0},
  };
  // Each step must also leave the selected row wholly inside the viewport.
  for (const auto& step : steps) {
    sendKey(w.window.get(), step.key);
    EXPECT_EQ(menu->selectedChannelIndex(), step.row) << step.key;
    const QRect row = menu->channelColumn()->visualRect(rows->index(step.row, 0));
    EXPECT_TRUE(menu->channelColumn()->viewport()->rect().contains(row)) << step.key;
    EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString()) << step.key;
  }
  // Not the menu column's keys.
  sendKey(w.window.get(), Qt::Key_Left);
  // In the menu column End selects nothing new, and the focus stays there.
  sendKey(w.window.get(), Qt::Key_End);
  EXPECT_EQ(menu->selectedMenuIndex(), 3);
  EXPECT_EQ(menu->focusArea(), QStringLiteral("menu"));
}

TEST_F(PlayerKeysTest, MenuUserColumnMovesOnReleaseOnlyAndAClickLeavesTheFocus) {
  PlayerWindow w(setup_);
  const auto groups = numberedGroups({3, 2});
  open(w, groups, {1, 0});
  sendKey(w.window.get(), Qt::Key_Return);
  Menu* menu = menuOf(w);
  ASSERT_NE(menu, nullptr);
  // Left to the entries, Up to entry 0, Right into its user column.
  sendKey(w.window.get(), Qt::Key_Left);
  sendKey(w.window.get(), Qt::Key_Up);
  sendKey(w.window.get(), Qt::Key_Right);
  ASSERT_EQ(w.window->focusWidget(), menu->slotButton(0));
  // A press and its auto-repeats move nothing; the release moves one slot.
  sendKeyEvent(w.window.get(), QEvent::KeyPress, Qt::Key_Down);
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(0));
  // Each auto-repeat pair is marked as a repeat, and none of them moves the focus.
  for (int i = 0; i < 3; ++i) {
    sendKeyEvent(w.window.get(), QEvent::KeyRelease, Qt::Key_Down, true);
    sendKeyEvent(w.window.get(), QEvent::KeyPress, Qt::Key_Down, true);
  }
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(0));
  EXPECT_EQ(menu->userIndex(), 0);
  // Only a release that is not a repeat moves one slot.
  sendKeyEvent(w.window.get(), QEvent::KeyRelease, Qt::Key_Down);
  EXPECT_EQ(menu->userIndex(), 1);
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(1));
  // Tab is not the menu's key either.
  sendKey(w.window.get(), Qt::Key_Tab);
  // Tab does not move the focus off the slot.
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(1));
  // A click on entry 0 (already shown) leaves the focus on the slot.
  QListView* entries = menu->menuColumn();
  // A click on the entry that is already shown leaves the focus where it is.
  QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                    entries->visualRect(entries->model()->index(0, 0)).center());
  EXPECT_EQ(w.window->focusWidget(), menu->slotButton(1));
  EXPECT_EQ(menu->focusArea(), QStringLiteral("user"));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
  // From the menu column a click on another entry selects it, the focus stays.
  sendKey(w.window.get(), Qt::Key_Left);
  QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                    entries->visualRect(entries->model()->index(2, 0)).center());
  EXPECT_EQ(menu->selectedMenuIndex(), 2);
  EXPECT_EQ(w.window->focusWidget(), entries);
  EXPECT_EQ(menu->focusArea(), QStringLiteral("menu"));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
}

}  // namespace
}  // namespace velmaro::test
