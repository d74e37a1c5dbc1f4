/*
 * Runs the channel menu shown over the player: a left column of groups and a right area that shows
 * either channel rows or, for group row 0, the account card and its buttons. Keys are acted on at
 * release through KeyReleaseHandler into _onKey, which moves a focus area between "menu",
 * "channel" and "user", then calls refresh and focusSelected. menuIndex_/channelIndex_ keep the
 * playing place while selectedMenu_/selectedChannel_ follow the keys. _takeExtraGroups puts the
 * search and favourite groups right after row 0 whenever they change, keeping the selection on its
 * group. _close runs once and tells the session dialogClosed; the destructor does so only if
 * _close never ran.
 */
#include "player/menu.h"

#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "context/app_context.h"
#include "context/screens.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/gray_button.h"
#include "kit/long_press.h"
#include "kit/remote_keys.h"
#include "model/channel_number.h"
#include "model/channel_position.h"
#include "model/preference_store.h"
#include "player/favourite_dialog.h"
#include "player/guide_page.h"
#include "player/menu_favourites.h"
#include "player/menu_guide.h"
#include "player/menu_rows.h"
#include "player/menu_search.h"
#include "player/overlay_frame.h"
#include "player/player_session.h"

// Resources of a static library are only linked in when asked for by name.
static void initImageResources() { Q_INIT_RESOURCE(images); }

namespace velmaro {

namespace {

// Left column width in pixels; added to kSideColumnWidth it gives 380, the x from which a click
// closes the menu, and 390, the x handed to the guide's next-programme box.
constexpr int kMenuColumnWidth = 140;
constexpr int kSideColumnWidth = 240;
// Delay before the channel column is scrolled to the kept row, so the window height it reads has
// settled.
constexpr int kScrollDelayMs = 100;

}  // namespace

// The playing place and the selection both start at the session's current menu and channel.
Menu::Menu(AppContext& context, PlayerSession& session)
    : context_(context),
      session_(&session),
      menus_(session.menus()),
      channelLists_(session.channelLists()),
      menuIndex_(session.position().menuIndex),
      channelIndex_(session.position().channelIndex),
      selectedMenu_(menuIndex_),
      selectedChannel_(channelIndex_) {
  setObjectName(QStringLiteral("Menu"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Must run before the avatar pixmap below loads from the ":/img" resource path.
  initImageResources();
  // The signed-in user is read once; the account row does not follow later changes.
  user_ = context_.session().user();
  // Slot index 0 is the sign-in button; _takeUser moves this to 1 once a user signs in.
  userIndex_ = 0;

  menuModel_ = new MenuEntryModel(menus_, this, this);
  menuView_ = makeMenuColumn(this, 153, false);
  menuView_->setObjectName(QStringLiteral("menuColumn"));
  menuView_->setModel(menuModel_);

  channelModel_ = new ChannelRowModel(this, this);
  channelView_ = makeMenuColumn(this, 128, true);
  channelView_->setObjectName(QStringLiteral("channelColumn"));
  channelView_->setModel(channelModel_);

  userColumn_ = new QWidget(this);
  userColumn_->setObjectName(QStringLiteral("userColumn"));
  userColumn_->setAttribute(Qt::WA_StyledBackground);
  userColumn_->setStyleSheet(QStringLiteral("#userColumn { background: rgba(0, 0, 0, 128); }"));
  auto* userLayout = new QVBoxLayout(userColumn_);
  userLayout->setContentsMargins(20, 20, 20, 20);
  userLayout->setSpacing(10);
  auto* card = new QWidget(userColumn_);
  card->setObjectName(QStringLiteral("userCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setFixedWidth(200);
  card->setStyleSheet(QStringLiteral("#userCard { background: white; border-radius: 10px; }"));
  auto* cardLayout = new QVBoxLayout(card);
  auto* avatar = new QLabel(card);
  avatar->setPixmap(QPixmap(QStringLiteral(":/img/default_avatar.png"))
                        .scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  avatar->setFixedSize(50, 50);
  accountLabel_ = new QLabel(card);
  accountLabel_->setObjectName(QStringLiteral("account"));
  accountLabel_->setAlignment(Qt::AlignCenter);
  accountLabel_->setStyleSheet(QStringLiteral("color: black; font-size: 16px;"));
  cardLayout->addWidget(avatar, 0, Qt::AlignHCenter);
  cardLayout->addWidget(accountLabel_);
  userLayout->addWidget(card, 0, Qt::AlignHCenter);
  // The order of these keys is the slot number that _pressSlot switches on, 0 to 4.
  const char* slotKeys[kSlotCount] = {"login_or_signup", "play_setting", "setting", "guide",
                                      "search"};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    slots_[slot] = makeGrayButton(context_.messages().lookup(slotKeys[slot]), userColumn_, 200,
                                  kMenuRowHeight);
    slots_[slot]->setObjectName(QString::fromLatin1(slotKeys[slot]));
    slots_[slot]->setFocusPolicy(Qt::TabFocus);
    userLayout->addWidget(slots_[slot], 0, Qt::AlignHCenter);
    connect(slots_[slot], &QPushButton::clicked, this, [this, slot] { _pressSlot(slot); });
  }
  userLayout->addStretch(1);

  // The menu moves the focus by its own table on release; the dialog frame's
  // arrow handling would move it on every press and repeat.
  disableDirectionalFocus(this);
  const QList<int> keys{Qt::Key_Left,   Qt::Key_Right, Qt::Key_Up,    Qt::Key_Down,  Qt::Key_Select,
                        Qt::Key_Return, Qt::Key_Enter, Qt::Key_Slash, Qt::Key_Search};
  // The channel column also takes the letters for type-ahead, paging keys and the Menu key; the
  // menu column only the shared arrow, activation and search keys.
  new KeyReleaseHandler(menuView_, keys, [this](int key) { return _onKey(key); });
  QList<int> letters;
  for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) letters.append(letter);
  new KeyReleaseHandler(
      channelView_,
      keys + letters +
          QList<int>{Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_Menu},
      [this](int key) { return _onKey(key); });
  // A long OK on the channel column opens the favourite dialog for the selected row; its bool
  // result comes from _openFavouriteDialog.
  new LongPressHandler(channelView_, {Qt::Key_Select, Qt::Key_Return, Qt::Key_Enter},
                       [this] { return _openFavouriteDialog(selectedChannel_); });
  // On the buttons the activation keys press the button; only arrows are ours.
  for (QPushButton* button : slots_)
    new KeyReleaseHandler(
        button,
        {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Slash, Qt::Key_Search},
        [this](int key) { return _onKey(key); });
  // Back and Escape come up from whichever column has the focus; taken here,
  // their presses never reach the navigator, which would refuse them anyway.
  new KeyReleaseHandler(this, {Qt::Key_Back, Qt::Key_Escape}, [this](int) {
    _back();
    return true;
  });

  connect(menuView_, &QListView::clicked, this,
          [this](const QModelIndex& index) { _selectMenu(index.row()); });
  connect(channelView_, &QListView::clicked, this,
          [this](const QModelIndex& index) { _pickChannel(index.row()); });

  // Clearing subscriptions_ first means only the first of these events pops.
  auto closeOnEvent = [this] {
    // Once: the menu itself, unless a screen opened from it is still on top.
    subscriptions_.clear();
    if (AppNavigator* nav = AppNavigator::of(this)) nav->pop();
  };
  auto& bus = context_.events();
  subscriptions_.push_back(bus.on<ChannelListsChangedEvent>(
      [closeOnEvent](const ChannelListsChangedEvent&) { closeOnEvent(); }));
  subscriptions_.push_back(
      bus.on<UserLogOutEvent>([closeOnEvent](const UserLogOutEvent&) { closeOnEvent(); }));
  subscriptions_.push_back(bus.on<UserDeleteAccountEvent>(
      [closeOnEvent](const UserDeleteAccountEvent&) { closeOnEvent(); }));

  // setGuide ignores null, so this test only skips the call.
  if (session.guide() != nullptr) setGuide(session.guide(), session.logos());
  // search_ and favourites_ must exist before _takeExtraGroups, which reads both to build the
  // group titles.
  search_ = new MenuSearch(*this, context_, session);
  favourites_ =
      std::make_unique<MenuFavourites>(context_.store(), context_.cipher(), channelLists_);
  _takeExtraGroups();
}

// closed_ is set by _close, so the session hears dialogClosed once, whichever path ends the menu.
Menu::~Menu() {
  if (!closed_ && session_) session_->dialogClosed();
}

void Menu::present(AppNavigator* navigator) {
  presentOverPicture(this, navigator);
  focusSelected();
}

int Menu::channelScrollPosition() const { return channelView_->verticalScrollBar()->value(); }

// With keepChannelIndex false the selection resets to row 0 and the column is put at the top at
// once; with true the row stays and the column is scrolled to it after kScrollDelayMs. Extra
// groups number their rows from 0, playlist groups from the group's first channel number.
void Menu::_loadChannelList(bool keepChannelIndex) {
  const QList<Channel>* channels = channelsOf(selectedMenu_);
  if (!keepChannelIndex) selectedChannel_ = 0;
  const bool extra = isExtraGroup(selectedMenu_);
  channelModel_->setChannels(
      channels, playingRowIn(selectedMenu_),
      extra ? 0 : firstNumberOfGroup(channelLists_, playlistGroupOf(selectedMenu_)));
  // Until the first load, refresh keeps all columns hidden.
  ready_ = true;
  refresh();
  // A null or empty list leaves nothing to scroll to.
  if (!channels || channels->isEmpty()) return;
  // Worked out when the scroll runs: by then the menu covers the window whose
  // height counts the rows.
  const int selected = selectedChannel_;
  const int count = static_cast<int>(channels->size());
  // The row and count are captured now, while the window height is read only when the timer fires.
  QTimer::singleShot(kScrollDelayMs, this, [this, keepChannelIndex, selected, count] {
    const int position =
        keepChannelIndex ? channelColumnOffset(window()->height(), selected, count, kMenuRowPitch)
                         : 0;
    channelView_->verticalScrollBar()->setValue(position);
  });
  if (!keepChannelIndex) channelView_->verticalScrollBar()->setValue(0);
}

// Row 0 selected shows the account column; any other row shows the channel column. The sign-in
// slot hides once a user is known. The guide box gets the focused channel row's name, or an empty
// name when the channel column is not focused.
void Menu::refresh() {
  menuModel_->changed();
  channelModel_->changed();
  const bool userShown = selectedMenu_ == 0;
  userColumn_->setVisible(userShown && ready_);
  channelView_->setVisible(!userShown && ready_);
  menuView_->setVisible(ready_);
  slots_[0]->setVisible(!user_);
  accountLabel_->setText(user_ ? user_->account : context_.messages().lookup("not_login"));
  menuView_->viewport()->update();
  channelView_->viewport()->update();
  if (guide_) {
    const bool rowFocused = ready_ && !userShown && focusArea_ == QLatin1String("channel");
    const QModelIndex row = channelModel_->index(selectedChannel_);
    guide_->showNextFor(rowFocused ? row.data(Qt::DisplayRole).toString() : QString(),
                        kMenuColumnWidth + kSideColumnWidth + 10, 20);
  }
}

// Only the first non-null guide is taken; later calls return at once. Arriving titles repaint the
// channel rows, which read them through guideTitle.
void Menu::setGuide(GuideManager* guide, LogoCache* logos) {
  if (guide == nullptr || guide_ != nullptr) return;
  guide_ = new MenuGuide(guide, logos, this, context_.messages());
  connect(guide_, &MenuGuide::titlesArrived, this, [this] { channelModel_->changed(); });
  refresh();
}

QString Menu::guideTitle(const QString& channelName) const {
  return guide_ ? guide_->titleFor(channelName) : QString();
}

QImage Menu::guideLogo(const QString& channelName) const {
  return guide_ ? guide_->logoFor(channelName) : QImage();
}

void Menu::openSearch() { search_->open(); }

// Only search results carry their own numbers; every other group answers 0 here.
qint64 Menu::rowNumber(int row) const {
  return isSearchGroup(selectedMenu_) ? search_->rowNumber(row) : 0;
}

// A search row's own note wins; otherwise, including an empty note, the guide's current title for
// the channel is shown.
QString Menu::rowNote(int row, const QString& channelName) const {
  const QString note = isSearchGroup(selectedMenu_) ? search_->rowNote(row) : QString();
  return note.isEmpty() ? guideTitle(channelName) : note;
}

// Extra groups index the favourites after the search group: with search shown, menu row 3 maps to
// favourites group 1. A playlist group g maps to channelLists_[g - 1]; anything out of range gives
// null.
const QList<Channel>* Menu::channelsOf(int menuRow) const {
  if (isSearchGroup(menuRow)) return &search_->results();
  if (isExtraGroup(menuRow)) return &favourites_->groups()[menuRow - 1 - searchGroups_].channels;
  const int group = playlistGroupOf(menuRow);
  return group >= 1 && group <= channelLists_.size() ? &channelLists_[group - 1].channels : nullptr;
}

// Gives the playlist place a row plays, or nullopt when the row has none.
std::optional<ChannelPosition> Menu::placeOf(int menuRow, int row) const {
  if (isSearchGroup(menuRow)) return search_->place(row);
  if (isExtraGroup(menuRow)) {
    const int group = menuRow - 1 - searchGroups_;
    // Favourite places are resolved against the playlists before reading them.
    favourites_->resolve(group);
    // QList::value gives a default, empty optional past the end, so an unresolved favourite reads
    // as missing.
    return favourites_->groups()[group].places.value(row);
  }
  const int group = playlistGroupOf(menuRow);
  const bool listed = group >= 1 && group <= channelLists_.size() && row >= 0 &&
                      row < channelLists_[group - 1].channels.size();
  return listed ? std::optional(ChannelPosition{group, row}) : std::nullopt;
}

// For a playlist group the playing row is channelIndex_ only in the playing group; for extra
// groups each row's place is compared with the playing place, -1 when none matches.
int Menu::playingRowIn(int menuRow) const {
  if (!isExtraGroup(menuRow)) return menuRow == playingRow() ? channelIndex_ : -1;
  const ChannelPosition playing{menuIndex_, channelIndex_};
  const QList<Channel>* channels = channelsOf(menuRow);
  for (int row = 0; channels && row < channels->size(); ++row)
    if (placeOf(menuRow, row) == playing) return row;
  return -1;
}

// Example: with search and one favourites group (before = 2) and search now hidden (one title), a
// selected playlist row 4 becomes 3; a selected favourites title found again at index 0 becomes
// row 1. A title that vanished gives row 0 before the clamp, so the focus moves to the menu
// column.
void Menu::_takeExtraGroups() {
  // The selection stays on the group it was on; when that group has just
  // gone, the keys go on from the menu column.
  const int before = extraGroups_;
  const QString selectedTitle =
      isExtraGroup(selectedMenu_) ? menus_.value(selectedMenu_) : QString();
  QStringList titles;
  if (search_->shown()) titles << search_->title();
  for (const MenuFavourites::Group& group : favourites_->groups())
    titles << context_.messages().lookup(group.titleKey);
  searchGroups_ = search_->shown() ? 1 : 0;
  extraGroups_ = static_cast<int>(titles.size());
  // Row 0 is kept, the new titles follow it, then the rows after the old extra groups.
  menus_ = menus_.mid(0, 1) + titles + menus_.mid(before + 1);
  menuModel_->setEntries(menus_);
  if (selectedMenu_ > before) {
    selectedMenu_ += extraGroups_ - before;
  } else if (!selectedTitle.isEmpty()) {
    int row = static_cast<int>(titles.indexOf(selectedTitle)) + 1;
    if (row < 1) {
      focusArea_ = QStringLiteral("menu");
      row = std::min(selectedMenu_, static_cast<int>(menus_.size()) - 1);
    }
    selectedMenu_ = row;
  }
  _loadChannelList(true);
  // The kept row is clamped to the rebuilt list, 0 when it is empty.
  selectedChannel_ = std::clamp(selectedChannel_, 0, std::max(0, channelModel_->rowCount({}) - 1));
  refresh();
}

// Groups are rebuilt first so the search group exists at MenuSearch::kGroup before it is selected,
// then the first result is selected and focused.
void Menu::_showSearchResults() {
  _takeExtraGroups();
  selectedMenu_ = MenuSearch::kGroup;
  focusArea_ = QStringLiteral("channel");
  _loadChannelList(false);
  focusSelected();
}

// Any focus area other than "menu" or "channel" focuses the account slot userIndex_; the channel
// column scrolls only when the selected row exists.
void Menu::focusSelected() {
  if (focusArea_ == QLatin1String("menu")) {
    menuView_->setFocus(Qt::OtherFocusReason);
    menuView_->scrollTo(menuModel_->index(selectedMenu_), QAbstractItemView::EnsureVisible);
  } else if (focusArea_ == QLatin1String("channel")) {
    channelView_->setFocus(Qt::OtherFocusReason);
    if (selectedChannel_ < channelModel_->rowCount({}))
      channelView_->scrollTo(channelModel_->index(selectedChannel_),
                             QAbstractItemView::EnsureVisible);
  } else {
    slots_[userIndex_]->setFocus(Qt::OtherFocusReason);
  }
}

// Returns false only for keys it does not use, so they travel on; paging, activation, search and
// Menu keys are consumed even when they change nothing. Activation, search and Menu return before
// the refresh at the end.
bool Menu::_onKey(int key) {
  const int channelCount = channelModel_->rowCount({});
  switch (key) {
    case Qt::Key_Left:
      focusArea_ = QStringLiteral("menu");
      break;
    case Qt::Key_Right:
      // From row 0 Right enters the account buttons at the first shown slot; elsewhere it enters
      // the channel column only when it has rows.
      if (selectedMenu_ == 0) {
        focusArea_ = QStringLiteral("user");
        userIndex_ = firstShownSlot();
      } else if (channelCount > 0) {
        focusArea_ = QStringLiteral("channel");
      }
      break;
    case Qt::Key_Up:
      if (focusArea_ == QLatin1String("menu")) {
        if (selectedMenu_ > 0) {
          --selectedMenu_;
          // Moving up onto row 0 loads no list, since row 0 shows the account column.
          if (selectedMenu_ >= 1) _loadChannelList(false);
        }
      } else if (focusArea_ == QLatin1String("channel")) {
        if (selectedChannel_ > 0) --selectedChannel_;
      } else if (userIndex_ > firstShownSlot()) {
        --userIndex_;
      }
      break;
    case Qt::Key_Down:
      if (focusArea_ == QLatin1String("menu")) {
        if (selectedMenu_ < menus_.size() - 1) {
          ++selectedMenu_;
          _loadChannelList(false);
        }
      } else if (focusArea_ == QLatin1String("channel")) {
        if (selectedChannel_ < channelCount - 1) ++selectedChannel_;
      } else if (userIndex_ < kSlotCount - 1) {
        ++userIndex_;
      }
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
      // Paging keys outside the channel column are swallowed without a refresh.
      if (focusArea_ != QLatin1String("channel")) return true;
      static const QHash<int, RowJump> jumps{{Qt::Key_PageUp, RowJump::pageUp},
                                             {Qt::Key_PageDown, RowJump::pageDown},
                                             {Qt::Key_Home, RowJump::first},
                                             {Qt::Key_End, RowJump::last}};
      // Rows that fit in the visible column, used as one page by jumpedRow.
      const int pageRows = channelView_->viewport()->height() / kMenuRowPitch;
      selectedChannel_ = jumpedRow(selectedChannel_, channelCount, pageRows, jumps.value(key));
      break;
    }
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return and keypad Enter stand for Select: a remote's OK key arrives as
      // Return, and keyboards have no Select key.
      if (focusArea_ == QLatin1String("channel") && selectedChannel_ < channelCount) {
        _pickChannel(selectedChannel_);
        return true;
      }
      return true;
    case Qt::Key_Slash:
    case Qt::Key_Search:
      search_->open();
      return true;
    case Qt::Key_Menu:
      if (focusArea_ == QLatin1String("channel")) _openFavouriteDialog(selectedChannel_);
      return true;
    default: {
      const QList<Channel>* channels = channelsOf(selectedMenu_);
      if (key < Qt::Key_A || key > Qt::Key_Z || focusArea_ != QLatin1String("channel") || !channels)
        return false;
      // The lowercased letter is searched from the current row; a negative answer leaves the
      // selection as it was.
      if (const int row = search_->typeAhead(*channels, QChar(key).toLower(), selectedChannel_);
          row >= 0)
        selectedChannel_ = row;
      break;
    }
  }
  refresh();
  focusSelected();
  return true;
}

// Out-of-range rows are ignored; row 0 only refreshes, since it has no channel list.
void Menu::_selectMenu(int index) {
  if (index < 0 || index >= menus_.size()) return;
  selectedMenu_ = index;
  if (index >= 1)
    _loadChannelList(false);
  else
    refresh();
  // A click leaves the focus where it was, unless the column holding it has
  // just gone (or emptied): the keys then go on from the menu column rather
  // than from a column nobody sees.
  const bool userGone = focusArea_ == QLatin1String("user") && index != 0;
  const bool channelsGone =
      focusArea_ == QLatin1String("channel") && (index == 0 || channelModel_->rowCount({}) == 0);
  if (!userGone && !channelsGone) return;
  focusArea_ = QStringLiteral("menu");
  refresh();
  focusSelected();
}

// The menu closes before the channel changes, and closes alone when the pick is the channel
// already playing.
void Menu::_pickChannel(int row) {
  const std::optional<ChannelPosition> picked = placeOf(selectedMenu_, row);
  // A favourite the playlist no longer has can only be removed.
  if (!picked) {
    _openFavouriteDialog(row);
    return;
  }
  _close();
  // The channel already playing goes on as it is: reopening it would only
  // make a live stream buffer again.
  if (*picked == ChannelPosition{menuIndex_, channelIndex_}) return;
  if (session_) session_->changeChannel(*picked);
}

void Menu::_back() {
  // As one level up on a TV: from anywhere but the playing group's channels
  // Back first comes back to the playing row, as the menu opened; from there
  // it closes. A second Back therefore always closes. Search results go
  // with the first, which comes back to the playing row wherever it is.
  const bool results = search_->shown();
  search_->hide();
  const bool atOpening =
      !results && selectedMenu_ == playingRow() && focusArea_ == QLatin1String("channel");
  // When the playing place no longer names a playlist row, there is nothing to come back to and
  // Back closes.
  const bool playingGroupShown = menuIndex_ >= 1 && menuIndex_ <= channelLists_.size() &&
                                 channelIndex_ < channelLists_[menuIndex_ - 1].channels.size();
  if (atOpening || !playingGroupShown) {
    _close();
    return;
  }
  selectedMenu_ = playingRow();
  selectedChannel_ = channelIndex_;
  focusArea_ = QStringLiteral("channel");
  _loadChannelList(true);
  focusSelected();
}

// Clearing subscriptions_ stops the three bus events from popping afterwards; closed_ also blocks
// the favourite dialog and the destructor's repeat of dialogClosed.
void Menu::_close() {
  if (closed_) return;
  closed_ = true;
  subscriptions_.clear();
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
  if (session_) session_->dialogClosed();
}

void Menu::mousePressEvent(QMouseEvent* event) {
  // Accepted so the press goes no further; presses on the columns do nothing here.
  event->accept();
  // The transparent rest of the window closes the menu.
  if (event->position().x() >= kMenuColumnWidth + kSideColumnWidth) _close();
}

void Menu::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutColumns();
}

// The channel and account columns share one area; refresh decides which is visible.
void Menu::layoutColumns() {
  menuView_->setGeometry(0, 0, kMenuColumnWidth, height());
  channelView_->setGeometry(kMenuColumnWidth, 0, kSideColumnWidth, height());
  userColumn_->setGeometry(kMenuColumnWidth, 0, kSideColumnWidth, height());
}

// Screens pushed from the slots report back through refocus, which checks the QPointer since the
// menu may be gone by then.
void Menu::_pressSlot(int slot) {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav) return;
  QPointer<Menu> self(this);
  auto refocus = [self](const QVariant&) {
    if (self) self->focusSelected();
  };
  switch (slot) {
    case 0:
      _openSignInPrompt();
      break;
    case 1:
      nav->push(context_.screens().playSetting(), refocus);
      break;
    case 2:
      nav->push(context_.screens().setting(), refocus);
      break;
    case 3:
      _openGuide();
      break;
    case 4:
      search_->open();
      break;
  }
}

// The navigator and session are taken before _close, which finishes this menu; the QPointer then
// shows whether the session still exists.
void Menu::_openGuide() {
  // The guide takes the menu's place over the player.
  AppNavigator* nav = AppNavigator::of(this);
  QPointer<PlayerSession> session = session_;
  _close();
  if (!nav || !session) return;
  session->guardKeys();
  (new GuidePage(context_, *session))->present(nav);
}

// Either button finishes the prompt first and then pushes the login or signup screen; a User in
// its result is taken, any other result only restores the focus. A click outside the prompt
// dismisses it.
void Menu::_openSignInPrompt() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav) return;
  auto* prompt = new QWidget;
  prompt->setObjectName(QStringLiteral("signInPrompt"));
  prompt->setFixedWidth(300);
  auto* layout = new QVBoxLayout(prompt);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);
  auto* login = makeGrayButton(context_.messages().lookup("login"), prompt, 260, kMenuRowHeight);
  login->setObjectName(QStringLiteral("login"));
  auto* signup = makeGrayButton(context_.messages().lookup("signup"), prompt, 260, kMenuRowHeight);
  signup->setObjectName(QStringLiteral("signup"));
  layout->addWidget(login, 0, Qt::AlignHCenter);
  layout->addWidget(signup, 0, Qt::AlignHCenter);
  QPointer<Menu> self(this);
  // Only the QPointer is captured, so the callbacks survive the prompt and the menu going away.
  auto open = [self](bool signUp) {
    if (!self) return;
    AppNavigator* n = AppNavigator::of(self);
    if (!n) return;
    n->push(signUp ? self->context_.screens().signup() : self->context_.screens().login(),
            [self](const QVariant& result) {
              if (!self) return;
              if (result.canConvert<User>())
                self->_takeUser(result.value<User>());
              else
                self->focusSelected();
            });
  };
  connect(login, &QPushButton::clicked, prompt, [prompt, open] {
    if (auto* n = AppNavigator::of(prompt)) n->finish(prompt);
    open(false);
  });
  connect(signup, &QPushButton::clicked, prompt, [prompt, open] {
    if (auto* n = AppNavigator::of(prompt)) n->finish(prompt);
    open(true);
  });
  nav->showDialog(prompt, {.dismissOnOutsideClick = true, .refuseEscape = false},
                  [self](const QVariant&) {
                    if (self) self->focusSelected();
                  });
  login->setFocus(Qt::OtherFocusReason);
}

// The focus lands on slot 1 because refresh now hides slot 0, the sign-in button.
void Menu::_takeUser(const User& user) {
  user_ = user;
  userIndex_ = 1;
  focusArea_ = QStringLiteral("user");
  refresh();
  focusSelected();
}

// A row that resolves to a playlist place takes that playlist's group name; otherwise the
// channel's own group, or empty.
QString Menu::rowGroup(int row) const {
  if (const std::optional<ChannelPosition> place = placeOf(selectedMenu_, row))
    return MenuFavourites::groupName(channelLists_[place->menuIndex - 1]);
  const QList<Channel>* channels = channelsOf(selectedMenu_);
  return channels ? channels->value(row).group.value_or(QString()) : QString();
}

bool Menu::rowIsFavourite(int row) const {
  const QModelIndex index = channelModel_->index(row);
  return index.isValid() &&
         favourites_->isFavourite(rowGroup(row), index.data(Qt::DisplayRole).toString());
}

// Only extra group rows can be missing: a playlist row without a place is simply out of range.
bool Menu::rowIsMissing(int row) const {
  return isExtraGroup(selectedMenu_) && !placeOf(selectedMenu_, row);
}

// Returns false when there is no navigator, the menu is closed, the channel column lacks the
// focus, the row is invalid, or the channel has no favourite source id. A confirmed toggle tells
// the session and rebuilds the groups; the focus is restored either way.
bool Menu::_openFavouriteDialog(int row) {
  AppNavigator* nav = AppNavigator::of(this);
  const QModelIndex index = channelModel_->index(row);
  if (!nav || closed_ || focusArea_ != QLatin1String("channel") || !index.isValid()) return false;
  const QString group = rowGroup(row);
  const QString name = index.data(Qt::DisplayRole).toString();
  if (favourites_->favouriteFor(group, name).sourceId.isEmpty()) return false;
  QPointer<Menu> self(this);
  openFavouriteDialog(nav, context_.messages(), favourites_->isFavourite(group, name),
                      [self, group, name](bool change) {
                        if (!self) return;
                        if (change && self->favourites_->toggle(group, name)) {
                          if (self->session_) self->session_->favouritesChanged();
                          self->_takeExtraGroups();
                        }
                        self->focusSelected();
                      });
  return true;
}

}  // namespace velmaro
