// Favourites and recent channels in the channel menu, by real key events from
// the X server (xdotool): a long OK (or the context-menu key) opens the
// favourite dialog on a channel row and on the player, a short OK still
// plays, the new groups come right after "my" without numbers, a favourite
// the playlist has lost stays greyed and can be removed, and with the
// search's results before them the playing row, Back and the channel numbers
// still go by the playlist's own groups.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "kit/add_text_dialog.h"
#include "model/favourites.h"
#include "page_support.h"
#include "player/menu.h"
#include "player/menu_search.h"
#include "remote_invariant.h"

namespace velmaro::test {
namespace {

class MenuFavouritesTest : public ::testing::Test {
 protected:
  void SetUp() override { setup_.engineFactory = nullEngines(); }

  void openPlayer(PlayerWindow& w) {
    w.store->set(keys::cachedSourceId, QStringLiteral("src-1"));
    w.navigator->push(new MediaPlayerPage(w.context, playerSession(w, twoGroups(), {1, 1})));
    ASSERT_NE(w.player(), nullptr);
  }
  void openMenu(PlayerWindow& w) {
    pressKeys(w.window.get(), {QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return menu(w) != nullptr; })) << "a short OK opened no menu";
  }
  static Menu* menu(PlayerWindow& w) { return qobject_cast<Menu*>(w.navigator->top()); }
  static QPushButton* dialogButton(PlayerWindow& w) {
    QWidget* top = w.navigator->top();
    if (!top || top->objectName() != QLatin1String("favouriteDialog")) return nullptr;
    return top->findChild<QPushButton*>(QStringLiteral("favouriteChange"));
  }
  // OK held until the dialog shows, then let go: nothing but the dialog happens.
  void longOk(PlayerWindow& w) {
    pressKeys(w.window.get(), {QStringLiteral("Return")}, "keydown");
    const bool shown = waitFor([&] { return dialogButton(w) != nullptr; });
    pressKeys(w.window.get(), {QStringLiteral("Return")}, "keyup");
    ASSERT_TRUE(shown) << "a long OK opened no dialog";
    ASSERT_TRUE(waitFor([&] { return w.window->focusWidget() == dialogButton(w); }));
  }
  static QStringList favourites(PlayerWindow& w) {
    QStringList names;
    for (const Favourite& f : FavouriteList(*w.store, w.context.cipher()).all())
      names << f.group + "/" + f.name;
    return names;
  }
  static QString rowText(Menu* m, int row) {
    return m->channelColumn()->model()->index(row, 0).data().toString();
  }

  PlayerSetup setup_;
};

TEST_F(MenuFavouritesTest, LongOkOnAChannelRowAddsAFavouriteShownRightAfterMy) {
  PlayerWindow w(setup_);
  openPlayer(w);
  openMenu(w);
  Menu* m = menu(w);
  EXPECT_EQ(m->favouriteGroupCount(), 0);
  EXPECT_EQ(m->selectedMenuIndex(), 1);
  pressKeys(w.window.get(), {QStringLiteral("Down")});
  ASSERT_TRUE(waitFor([&] { return m->selectedChannelIndex() == 2; }));
  longOk(w);
  EXPECT_EQ(dialogButton(w)->text(), QStringLiteral("Add to favourites"));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
  // Let go, the key played nothing: the menu is still under the dialog.
  EXPECT_EQ(w.player(), nullptr);
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return menu(w) == m && m->favouriteGroupCount() == 1; }));
  EXPECT_EQ(favourites(w), QStringList({"group 1/g1c2"}));
  ASSERT_EQ(FavouriteList(*w.store, w.context.cipher()).pending().size(), 1);
  // The playlist's groups moved down one row; the selection stayed on its group.
  EXPECT_EQ(m->menuColumn()->model()->index(1, 0).data().toString(), QStringLiteral("Favourites"));
  EXPECT_EQ(m->selectedMenuIndex(), 2);
  EXPECT_TRUE(m->rowIsFavourite(2));
  EXPECT_FALSE(m->rowIsFavourite(1));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());

  // The new group: no numbers; the context-menu key offers removal, Back keeps it.
  pressKeys(w.window.get(), {"Left", "Up", "Right"});
  ASSERT_TRUE(waitFor(
      [&] { return m->selectedMenuIndex() == 1 && m->focusArea() == QLatin1String("channel"); }));
  EXPECT_EQ(rowText(m, 0), QStringLiteral("g1c2"));
  EXPECT_FALSE(m->channelColumn()->model()->index(0, 0).data(Menu::channelNumberRole).isValid());
  pressKeys(w.window.get(), {QStringLiteral("Menu")});
  ASSERT_TRUE(waitFor([&] { return dialogButton(w) != nullptr; }));
  EXPECT_EQ(dialogButton(w)->text(), QStringLiteral("Remove from favourites"));
  pressKeys(w.window.get(), {QStringLiteral("Escape")});
  ASSERT_TRUE(waitFor([&] { return menu(w) == m; }));
  EXPECT_EQ(favourites(w), QStringList({"group 1/g1c2"}));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());

  // A short OK on the favourite plays its channel.
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player()->position() == ChannelPosition{1, 2};
  }));
}

TEST_F(MenuFavouritesTest, AFavouriteThePlaylistLostIsGreyedAndRemovable) {
  PlayerWindow w(setup_);
  FavouriteList(*w.store, w.context.cipher())
      .add(
          {QStringLiteral("src-1"), QStringLiteral("group 2"), QStringLiteral("renamed away"), {}});
  FavouriteList(*w.store, w.context.cipher())
      .add({QStringLiteral("src-1"), QStringLiteral("group 2"), QStringLiteral("g2c3"), {}});
  // Another play source's favourite is not this one's.
  FavouriteList(*w.store, w.context.cipher())
      .add({QStringLiteral("src-2"), QStringLiteral("group 1"), QStringLiteral("g1c0"), {}});
  openPlayer(w);
  openMenu(w);
  Menu* m = menu(w);
  ASSERT_EQ(m->favouriteGroupCount(), 1);
  pressKeys(w.window.get(), {"Left", "Up", "Right"});
  ASSERT_TRUE(waitFor(
      [&] { return m->selectedMenuIndex() == 1 && m->focusArea() == QLatin1String("channel"); }));
  EXPECT_EQ(rowText(m, 0), QStringLiteral("renamed away"));
  EXPECT_TRUE(m->rowIsMissing(0));
  EXPECT_FALSE(m->rowIsMissing(1));
  EXPECT_EQ(m->channelColumn()->model()->rowCount(), 2);
  // OK on it can only remove it.
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return dialogButton(w) != nullptr; }));
  EXPECT_EQ(dialogButton(w)->text(), QStringLiteral("Remove from favourites"));
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return menu(w) == m && favourites(w).size() == 2; }));
  EXPECT_EQ(favourites(w), QStringList({"group 2/g2c3", "group 1/g1c0"}));
  EXPECT_EQ(rowText(m, 0), QStringLiteral("g2c3"));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
}

TEST_F(MenuFavouritesTest, LongOkOnThePlayerMarksThePlayingChannelAndRecentFollowsZaps) {
  PlayerWindow w(setup_);
  openPlayer(w);
  MediaPlayerPage* page = w.player();
  longOk(w);
  EXPECT_EQ(dialogButton(w)->text(), QStringLiteral("Add to favourites"));
  EXPECT_TRUE(page->keyGuard());
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
  // Down to cancel: the way back changes nothing.
  pressKeys(w.window.get(), {"Down", "Return"});
  ASSERT_TRUE(waitFor([&] { return w.player() == page && !page->keyGuard(); }));
  EXPECT_TRUE(favourites(w).isEmpty());
  longOk(w);
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return w.player() == page && !page->keyGuard(); }));
  EXPECT_EQ(favourites(w), QStringList({"group 1/g1c1"}));

  // Two zaps: Recent holds them newest first, after Favourites.
  pressKeys(w.window.get(), {QStringLiteral("Down")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player()->position() == ChannelPosition{1, 2};
  }));
  pressKeys(w.window.get(), {QStringLiteral("Down")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player()->position() == ChannelPosition{1, 3};
  }));
  openMenu(w);
  Menu* m = menu(w);
  ASSERT_EQ(m->favouriteGroupCount(), 2);
  EXPECT_EQ(m->menuColumn()->model()->index(2, 0).data().toString(), QStringLiteral("Recent"));
  EXPECT_EQ(m->selectedMenuIndex(), 3);
  pressKeys(w.window.get(), {"Left", "Up", "Right"});
  ASSERT_TRUE(waitFor(
      [&] { return m->selectedMenuIndex() == 2 && m->focusArea() == QLatin1String("channel"); }));
  EXPECT_EQ(rowText(m, 0), QStringLiteral("g1c3"));
  EXPECT_EQ(rowText(m, 1), QStringLiteral("g1c2"));
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());
}

TEST_F(MenuFavouritesTest, SearchResultsFavouritesAndRecentStandAfterMyInThatOrder) {
  PlayerWindow w(setup_);
  FavouriteList(*w.store, w.context.cipher())
      .add({QStringLiteral("src-1"), QStringLiteral("group 2"), QStringLiteral("g2c0"), {}});
  // The playing channel among the favourites.
  FavouriteList(*w.store, w.context.cipher())
      .add({QStringLiteral("src-1"), QStringLiteral("group 1"), QStringLiteral("g1c1"), {}});
  RecentChannels(*w.store, w.context.cipher())
      .played({}, {QStringLiteral("group 2"), QStringLiteral("g2c2")});
  openPlayer(w);
  MediaPlayerPage* page = w.player();
  pressKeys(w.window.get(), {QStringLiteral("slash")});
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AddTextDialog*>(w.navigator->top()) != nullptr; }));
  auto* dialog = qobject_cast<AddTextDialog*>(w.navigator->top());
  ASSERT_TRUE(waitFor([&] { return w.window->focusWidget() == dialog->field(); }));
  typeText(w.window.get(), QStringLiteral("g2c3"));
  ASSERT_TRUE(waitFor([&] { return dialog->field()->text() == QLatin1String("g2c3"); }));
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return menu(w) && menu(w)->selectedMenuIndex() == 1; }));
  Menu* m = menu(w);
  QStringList entries;
  for (int row = 0; row < m->menuColumn()->model()->rowCount(); ++row)
    entries << m->menuColumn()->model()->index(row, 0).data().toString();
  EXPECT_EQ(entries,
            QStringList({"my", "Search: g2c3", "Favourites", "Recent", "group 1", "group 2"}));
  EXPECT_EQ(m->favouriteGroupCount(), 2);
  // The result carries its own number in the playlist (group 1 has 1-4).
  EXPECT_EQ(rowText(m, 0), QStringLiteral("g2c3"));
  EXPECT_EQ(m->channelColumn()->model()->index(0, 0).data(Menu::channelNumberRole).toLongLong(), 8);
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());

  // The playing channel is marked among the favourites too.
  pressKeys(w.window.get(), {"Left", "Down", "Right"});
  ASSERT_TRUE(waitFor(
      [&] { return m->selectedMenuIndex() == 2 && m->focusArea() == QLatin1String("channel"); }));
  const QAbstractItemModel* rows = m->channelColumn()->model();
  EXPECT_EQ(rowText(m, 1), QStringLiteral("g1c1"));
  EXPECT_FALSE(rows->index(0, 0).data(Menu::playingRole).toBool());
  EXPECT_TRUE(rows->index(1, 0).data(Menu::playingRole).toBool());
  EXPECT_FALSE(rows->index(1, 0).data(Menu::channelNumberRole).isValid());

  // Back: the results go, the menu comes back to the playing row of the
  // playlist's own group, now two rows below "my".
  pressKeys(w.window.get(), {QStringLiteral("Escape")});
  ASSERT_TRUE(waitFor([&] { return !m->search()->shown(); }));
  EXPECT_EQ(m->menuColumn()->model()->rowCount(), 5);
  EXPECT_EQ(m->selectedMenuIndex(), 3);
  EXPECT_EQ(m->selectedChannelIndex(), 1);
  EXPECT_EQ(m->focusArea(), QStringLiteral("channel"));
  EXPECT_TRUE(m->channelColumn()->model()->index(1, 0).data(Menu::playingRole).toBool());
  EXPECT_EQ(m->channelColumn()->model()->index(1, 0).data(Menu::channelNumberRole).toLongLong(), 2);
  EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString());

  // OK on the playing row closes the menu and the channel plays on.
  pressKeys(w.window.get(), {QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] { return w.navigator->top() == page && !page->keyGuard(); }));
  EXPECT_EQ(page->position(), (ChannelPosition{1, 1}));
  // Digits still count the playlist's own groups only: 6 is group 2's second.
  pressKeys(w.window.get(), {QStringLiteral("6"), QStringLiteral("Return")});
  ASSERT_TRUE(waitFor([&] {
    return w.player() && w.player()->position() == ChannelPosition{2, 1};
  }));
}

}  // namespace
}  // namespace velmaro::test
