/*
 * Implements the shared play-source page. The constructor subscribes to log-out and account
 * deletion, and either event empties the list. build lays out the header, the add button and a row
 * area, and fetches the server's list when a user is set. sources_ is the model: _redraw rebuilds
 * one row per entry after every fetch, add, edit, delete or sign-out. A row's name button
 * downloads, checks and caches the playlist, stores the source's id, then calls sourceOpened. Its
 * menu offers play, edit, delete, share and any subclass entries.
 */
#include "sources/play_source_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "context/feedback.h"
#include "context/screens.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "model/preference_store.h"
#include "playlist/playlist_channels.h"
#include "playlist/playlist_download.h"
#include "sources/play_source_rules.h"
#include "sources/source_widgets.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

// Left and right margin of the list column.
constexpr int kMargin = 60;

// A white dialog box of the given width around content built by fill.
QWidget* dialogBox(int width, const std::function<void(QWidget*, QVBoxLayout*)>& fill) {
  // The box gets no parent here; each caller passes it to the navigator's showDialog.
  auto* box = new QWidget;
  box->setFixedWidth(width);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  fill(box, column);
  return box;
}

}  // namespace

std::optional<User> storedUser(const Session& session, bool withClientMarker) {
  // Example: withClientMarker true and a record not marked as signed in here gives nullopt; with
  // false, the same record is returned.
  if (withClientMarker && !session.signedInHere()) return std::nullopt;
  // A record that no longer deciphers or reads counts as nobody signed in.
  return session.user();
}

PlaySourcePage::PlaySourcePage(AppContext& context, bool signInRequired, QWidget* parent)
    : QWidget(parent), context_(context), signInRequired_(signInRequired) {
  styleSourcePage(this);
  enableDirectionalFocus(this);
  // Both subscriptions are members, so they are held as long as the page; either event clears the
  // sources and the user.
  logOut_ =
      context_.events().on<UserLogOutEvent>([this](const UserLogOutEvent&) { _forgetUser(); });
  deleteAccount_ = context_.events().on<UserDeleteAccountEvent>(
      [this](const UserDeleteAccountEvent&) { _forgetUser(); });
}

void PlaySourcePage::build(QWidget* header) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area takes no focus, so directional moves go straight between the add button and
  // the rows.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The viewport and the content widget are made transparent so the page's own background shows
  // through.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                     " { background: transparent; }"));
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kMargin, 12, kMargin, 24);
  column->setSpacing(12);

  addButton_ = makeGreyButton(context_.messages().lookup("add_channel_list"), content);
  addButton_->setObjectName(QStringLiteral("addButton"));
  connect(addButton_, &QPushButton::clicked, this, &PlaySourcePage::_add);
  column->addWidget(addButton_);

  auto* heading = new QLabel(context_.messages().lookup("my_channel_list"), content);
  heading->setObjectName(QStringLiteral("heading"));
  heading->setStyleSheet(QStringLiteral("font-size: 18px; padding-top: 12px;"));
  column->addWidget(heading);

  // rows_ is the only part _redraw rebuilds. It sits between the heading and the stretch, which
  // keeps the rows at the top.
  rows_ = new QVBoxLayout;
  rows_->setSpacing(10);
  column->addLayout(rows_);
  column->addStretch(1);
  scroll->setWidget(content);
  page->addWidget(scroll, 1);

  // The navigator focuses the page when it is shown; the add button takes it.
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(addButton_);
  // The subclass set the user before build, so the first fetch happens here; without a user the
  // list stays empty.
  if (user_) _getMyChannelLists();
}

QPushButton* PlaySourcePage::sourceButton(qsizetype index) const {
  // Rows follow sources_ in order, so an index into sources_ names the same row. Out-of-range
  // indices give nullptr instead of failing.
  if (index < 0 || index >= rowWidgets_.size()) return nullptr;
  return rowWidgets_[index]->findChild<QPushButton*>(QStringLiteral("sourceButton"));
}

QPushButton* PlaySourcePage::menuButton(qsizetype index) const {
  if (index < 0 || index >= rowWidgets_.size()) return nullptr;
  return rowWidgets_[index]->findChild<QPushButton*>(QStringLiteral("menuButton"));
}

void PlaySourcePage::setUser(std::optional<User> user) {
  user_ = std::move(user);
  userChanged();
}

void PlaySourcePage::_getMyChannelLists() {
  api::myChannelListList(context_, this, [this](CallResult<QList<MyChannelList>> result) {
    // A failed fetch keeps the current list; a successful one replaces it whole.
    if (!result.succeeded()) return;
    sources_ = std::move(result.value);
    _redraw();
  });
}

void PlaySourcePage::_add() {
  // Example: on the play-source list with no user, the sign-in prompt. With a user and 10 sources,
  // the limit toast. With 9, the add screen opens.
  switch (chooseAdd(signInRequired_, user_.has_value(), sources_.size())) {
    case AddChoice::askToSignIn:
      askToSignIn();
      return;
    case AddChoice::refuseLimit:
      context_.feedback().showToast(context_.messages().lookup("add_channel_list_limit10"));
      return;
    case AddChoice::openAddPage:
      break;
  }
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  nav->push(context_.screens().addPlaySource(), [this](const QVariant& result) {
    // Back from the add screen returns no MyChannelList and changes nothing. An added source is
    // appended locally without fetching the list again.
    if (!result.canConvert<MyChannelList>()) return;
    sources_.append(result.value<MyChannelList>());
    _redraw();
  });
}

void PlaySourcePage::_open(const MyChannelList& source) {
  // url and id are copied into the callback, so it does not depend on the row or menu that called
  // it.
  const QString url = source.url;
  _getContentFormUrl(url, [this, url, id = source.id](QByteArray content) {
    // An empty download ends here silently.
    if (content.isEmpty()) return;
    if (!_getChannels(url, content)) return;
    // Favourites name their play source by its id.
    context_.store().set(keys::cachedSourceId, id);
    sourceOpened();
  });
}

void PlaySourcePage::_getContentFormUrl(const QString& url, std::function<void(QByteArray)> done) {
  getContentFormUrl(context_, url, this, std::move(done));
}

bool PlaySourcePage::_getChannels(const QString& url, QByteArray& content) {
  const ChannelsOutcome outcome =
      getChannelsAndCache(context_.store(), context_.messages(), context_.cipher(), url, content);
  // A failure shows the outcome's toast. Only success lets _open store the id and move on.
  if (!outcome) context_.feedback().showToast(context_.messages().lookup(outcome.toastKey()));
  return bool(outcome);
}

void PlaySourcePage::_showMenu(const MyChannelList& source) {
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  QWidget* menu = dialogBox(200, [&](QWidget* box, QVBoxLayout* column) {
    box->setObjectName(QStringLiteral("sourceMenu"));
    box->setStyleSheet(
        QStringLiteral("QPushButton { background: #eeeeee; color: #333333; border: none;"
                       " font-size: 16px; padding: 10px; }"
                       "QPushButton:focus, QPushButton:hover, QPushButton:pressed"
                       " { background: red; color: white; }"));
    using Action = void (PlaySourcePage::*)(const MyChannelList&);
    // The four shared entries come first, through member pointers, then whatever the subclass
    // adds; each button's object name is its catalogue key.
    const std::pair<const char*, Action> entries[] = {
        {"play", &PlaySourcePage::_open},
        {"edit", &PlaySourcePage::_edit},
        {"delete", &PlaySourcePage::_delete},
        {"share", &PlaySourcePage::_showShareCodeDialog}};
    for (const auto& [key, action] : entries) {
      auto* button = new QPushButton(context_.messages().lookup(key), box);
      button->setObjectName(QString::fromLatin1(key));
      // StrongFocus lets keyboard focus reach each entry.
      button->setFocusPolicy(Qt::StrongFocus);
      button->setAutoDefault(false);
      // source is copied into each handler, so the action still has it after the menu closes. The
      // menu is closed first, then the action runs.
      connect(button, &QPushButton::clicked, this, [this, box, source, action = action] {
        if (AppNavigator* n = AppNavigator::of(this)) n->finish(box);
        (this->*action)(source);
      });
      column->addWidget(button);
    }
    for (const MenuEntry& entry : extraMenuEntries()) {
      auto* button = new QPushButton(context_.messages().lookup(entry.key), box);
      button->setObjectName(QString::fromLatin1(entry.key));
      button->setFocusPolicy(Qt::StrongFocus);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, box, source, action = entry.action] {
        if (AppNavigator* n = AppNavigator::of(this)) n->finish(box);
        action(source);
      });
      column->addWidget(button);
    }
  });
  nav->showDialog(menu);
}

void PlaySourcePage::_edit(const MyChannelList& source) {
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  nav->push(context_.screens().editPlaySource(source),
            [this, id = source.id](const QVariant& result) {
              // Every entry with the edited id is replaced by the returned source; back without a
              // result changes nothing.
              if (!result.canConvert<MyChannelList>()) return;
              for (MyChannelList& s : sources_) {
                if (s.id == id) s = result.value<MyChannelList>();
              }
              _redraw();
            });
}

void PlaySourcePage::_delete(const MyChannelList& source) {
  api::myChannelListDelete(
      context_, source.id, this, [this, id = source.id](CallResult<NoFields> result) {
        // The row goes only after the server confirms the delete; a failure leaves the list as it
        // was.
        if (!result.succeeded()) return;
        sources_.removeIf([&id](const MyChannelList& s) { return s.id == id; });
        _redraw();
      });
}

void PlaySourcePage::_showShareCodeDialog(const MyChannelList& source) {
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  QWidget* box = dialogBox(240, [&](QWidget* dialog, QVBoxLayout* column) {
    dialog->setObjectName(QStringLiteral("shareCodeDialog"));
    auto* heading = new QLabel(context_.messages().lookup("share_code"), dialog);
    heading->setStyleSheet(QStringLiteral("color: #333333; font-size: 16px;"));
    // The code is shown as stored and can be selected with the mouse.
    auto* code = new QLabel(source.share_code, dialog);
    code->setObjectName(QStringLiteral("shareCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setStyleSheet(QStringLiteral("color: #333333; font-size: 32px; font-weight: bold;"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(code, 0, Qt::AlignHCenter);
  });
  nav->showDialog(box);
}

void PlaySourcePage::_forgetUser() {
  // The list is cleared before setUser, so userChanged and the redraw both see a page with no
  // sources.
  sources_.clear();
  setUser(std::nullopt);
  _redraw();
}

void PlaySourcePage::_redraw() {
  // Before build there is no row area, so nothing is drawn.
  if (rows_ == nullptr) return;
  // Checked before the rows go, since the focused widget goes with them.
  const bool hadFocusInRows = [&] {
    QWidget* focus = focusWidget();
    for (QWidget* row : rowWidgets_) {
      if (focus != nullptr && row->isAncestorOf(focus)) return true;
    }
    return false;
  }();
  // Old rows are removed with deleteLater, so a row still handling an event stays alive until
  // control returns to the event loop. rowWidgets_ is emptied at once, so the accessors see only
  // new rows.
  for (QWidget* row : std::as_const(rowWidgets_)) row->deleteLater();
  rowWidgets_.clear();
  for (const MyChannelList& source : std::as_const(sources_)) {
    // New rows share the add button's parent, the scroll area's content widget.
    auto* row = new QWidget(addButton_->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QPushButton* name = makeGreyButton(source.name, row);
    name->setObjectName(QStringLiteral("sourceButton"));
    QPushButton* more = makeIconButton(QStringLiteral("\u22EE"), row);
    more->setObjectName(QStringLiteral("menuButton"));
    // Each row keeps its own copy of the source, so its buttons act on that entry even after
    // sources_ changes.
    connect(name, &QPushButton::clicked, this, [this, source] { _open(source); });
    connect(more, &QPushButton::clicked, this, [this, source] { _showMenu(source); });
    line->addWidget(name, 1);
    line->addWidget(more);
    rows_->addWidget(row);
    rowWidgets_.append(row);
  }
  // A focused row that went away would leave the keyboard nowhere.
  if (hadFocusInRows) addButton_->setFocus(Qt::OtherFocusReason);
}

void PlaySourcePage::mousePressEvent(QMouseEvent* event) {
  // A click on an empty part of the page clears focus inside it; accepting the event keeps it from
  // reaching parent widgets.
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && isAncestorOf(focus)) {
    focus->clearFocus();
  }
  event->accept();
}

}  // namespace velmaro
