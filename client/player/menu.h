#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "context/event_bus.h"
#include "model/channel.h"
#include "model/channel_position.h"
#include "model/user.h"

class QListView;
class QLabel;
class QPushButton;

namespace velmaro {

class AppContext;
class AppNavigator;
class GuideManager;
class LogoCache;
class MenuFavourites;
class MenuGuide;
class MenuSearch;
class MenuEntryModel;
class ChannelRowModel;
class PlayerSession;

// The channel menu laid over the playing picture: groups on the left, the
// selected group's channels (or the user column for entry 0) beside them.
// Channel rows are drawn by a list view, so only the rows in view exist.
class Menu : public QWidget {
  Q_OBJECT
 public:
  // The number a channel row shows before its name (and the player's digits jump to).
  static constexpr int channelNumberRole = Qt::UserRole + 3;
  // True on the row of the channel that plays, in any group that holds it.
  static constexpr int playingRole = Qt::UserRole + 2;

  // Opens on the session's playlist at its channel, with its guide and logos;
  // a pick asks the session to change channel, and closing gives the player
  // its keys back.
  Menu(AppContext& context, PlayerSession& session);
  ~Menu() override;

  // Opens the menu over the navigator's top as a full-window overlay. The
  // navigator's own Escape handling and backdrop clicks leave it alone: the
  // menu closes itself on Back and Escape, by its own order (_back).
  void present(AppNavigator* navigator);

  // Shows the guide's title now on and the logo (from the player's shared
  // cache, when given) in each channel row, and the focused channel's next
  // programmes beside the column; without a guide, none of them.
  void setGuide(GuideManager* guide, LogoCache* logos);
  MenuGuide* guide() const { return guide_; }
  QString guideTitle(const QString& channelName) const;
  QImage guideLogo(const QString& channelName) const;
  // The search's results group, its dialog and the type-ahead of the channel column.
  MenuSearch* search() const { return search_; }
  void openSearch();
  qint64 rowNumber(int row) const;
  QString rowNote(int row, const QString& channelName) const;

  // What the menu shows, for tests.
  QString focusArea() const { return focusArea_; }
  int selectedMenuIndex() const { return selectedMenu_; }
  int selectedChannelIndex() const { return selectedChannel_; }
  int userIndex() const { return userIndex_; }
  bool isReady() const { return ready_; }
  QListView* menuColumn() const { return menuView_; }
  QListView* channelColumn() const { return channelView_; }
  QWidget* userColumn() const { return userColumn_; }
  // The "my" column's buttons: sign in, play sources, settings, guide, search.
  static constexpr int kSlotCount = 5;
  QPushButton* slotButton(int slot) const { return slots_[slot]; }
  int channelScrollPosition() const;

  // For the rows: a channel of the selected group is a favourite (a star
  // before its name), or a favourite the playlist no longer has (greyed).
  bool rowIsFavourite(int row) const;
  bool rowIsMissing(int row) const;
  // The favourites and recent groups shown after "my" (and the search's), for tests.
  int favouriteGroupCount() const { return extraGroups_ - searchGroups_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // Tab and Backtab are not the menu's keys: the focus stays where the table put it.
  bool focusNextPrevChild(bool) override { return true; }
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class MenuSearch;
  bool _onKey(int key);
  void _loadChannelList(bool keepChannelIndex);
  void _selectMenu(int index);
  void _pickChannel(int row);
  void _back();
  void _pressSlot(int slot);
  void _openSignInPrompt();
  void _openGuide();
  void _takeUser(const User& user);
  // The groups shown between "my" and the playlist's own: the search's
  // results (menu_search.h), then favourites and recent channels
  // (menu_favourites.h). They are drawn from rows only: the playlist's groups,
  // menuIndex_ and every channel number keep their own indexes, and the menu
  // rows of the playlist's groups stand extraGroups_ further down.
  // _takeExtraGroups shows them anew after any of them came or went.
  void _takeExtraGroups();
  void _showSearchResults();
  bool isSearchGroup(int menuRow) const { return searchGroups_ > 0 && menuRow == 1; }
  bool isExtraGroup(int menuRow) const { return menuRow >= 1 && menuRow <= extraGroups_; }
  int playingRow() const { return menuIndex_ + extraGroups_; }
  int playlistGroupOf(int menuRow) const { return menuRow - extraGroups_; }
  const QList<Channel>* channelsOf(int menuRow) const;
  // A row's channel in the playlist: none for a favourite it no longer has.
  std::optional<ChannelPosition> placeOf(int menuRow, int row) const;
  // The row of the playing channel in a group, -1 when not in it.
  int playingRowIn(int menuRow) const;
  bool _openFavouriteDialog(int row);
  QString rowGroup(int row) const;
  void _close();
  void focusSelected();
  int firstShownSlot() const { return user_ ? 1 : 0; }
  void refresh();
  void layoutColumns();

  AppContext& context_;
  // The launcher owns the session and closes the menu before it goes.
  QPointer<PlayerSession> session_;
  QStringList menus_;
  const QList<ChannelList> channelLists_;
  const int menuIndex_;
  const int channelIndex_;
  int selectedMenu_;
  int selectedChannel_;
  int userIndex_ = 0;
  QString focusArea_ = QStringLiteral("channel");
  std::optional<User> user_;
  bool ready_ = false;
  bool closed_ = false;

  MenuEntryModel* menuModel_ = nullptr;
  ChannelRowModel* channelModel_ = nullptr;
  QListView* menuView_ = nullptr;
  QListView* channelView_ = nullptr;
  QWidget* userColumn_ = nullptr;
  QLabel* accountLabel_ = nullptr;
  QPushButton* slots_[kSlotCount] = {};
  MenuGuide* guide_ = nullptr;
  MenuSearch* search_ = nullptr;
  std::unique_ptr<MenuFavourites> favourites_;
  int searchGroups_ = 0;
  int extraGroups_ = 0;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velmaro
