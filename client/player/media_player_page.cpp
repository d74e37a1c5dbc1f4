#include "player/media_player_page.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

#include "context/app_context.h"
#include "context/feedback.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/dialog_box.h"
#include "kit/long_press.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"
#include "kit/update_dialog.h"
#include "model/channel_number.h"
#include "model/playlist_cache.h"
#include "model/preference_store.h"
#include "model/stream_address.h"
#include "player/archive_playback.h"
#include "player/channel_number_box.h"
#include "player/favourite_dialog.h"
#include "player/guide_now_box.h"
#include "player/guide_page.h"
#include "player/logo_cache.h"
#include "player/menu.h"
#include "player/menu_favourites.h"
#include "player/player_session.h"
#include "player/time_shift.h"
#include "playlist/playlist_channels.h"
#include "tool/tool.h"

namespace velmaro {

// A white ring segment turning in the middle of the window until the stream plays.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }
  void setShown(bool shown) {
    setVisible(shown);
    if (shown)
      timer_.start();
    else
      timer_.stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(rect().adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

namespace {

// Every click on the picture opens the menu; nothing else reaches the picture.
class ClickLayer : public QWidget {
 public:
  ClickLayer(QWidget* parent, std::function<void()> onClick)
      : QWidget(parent), onClick_(std::move(onClick)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    onClick_();
  }

 private:
  std::function<void()> onClick_;
};

QLabel* noticeBox(QWidget* parent) {
  auto* box = new QLabel(parent);
  box->setAlignment(Qt::AlignCenter);
  box->setWordWrap(true);
  box->setStyleSheet(
      QStringLiteral("background: white; border-radius: 5px; color: %1; font-size: 25px;")
          .arg(SQColor::css(SQColor::blue)));
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->hide();
  return box;
}

}  // namespace

MediaPlayerPage::MediaPlayerPage(AppContext& context, PlayerSession& session, QWidget* parent)
    : QWidget(parent),
      context_(context),
      session_(session),
      position_(session.position()),
      channel_(session.channel()),
      engine_(session.takeEngine()) {
  setObjectName(QStringLiteral("MediaPlayerPage"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setFocusPolicy(Qt::StrongFocus);

  stage_ = new QWidget(this);
  // The picture lives on the stage, under the spinner and the notices.
  if (!engine_) engine_ = createVideoEngine(context_.engineFactory, stage_);
  QWidget* view = engine_->view();
  view->setParent(stage_);
  view->setFocusPolicy(Qt::NoFocus);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->show();

  spinner_ = new Spinner(stage_);
  spinner_->setShown(true);
  errorBox_ = noticeBox(stage_);
  errorBox_->setText(QStringLiteral("play error!"));
  networkBox_ = noticeBox(stage_);
  networkBox_->setText(context_.messages().lookup("net_connect_error"));
  nameBox_ = new QLabel(channel_.name.value_or(QString()), stage_);
  nameBox_->setObjectName(QStringLiteral("channelName"));
  nameBox_->setAlignment(Qt::AlignCenter);
  nameBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
  nameBox_->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 25px; color: white; font-size: 20px;")
          .arg(SQColor::css(SQColor::overlay)));
  clickLayer_ = new ClickLayer(stage_, [this] {
    if (!session_.keyGuard()) _showMenuDialog();
  });
  if (session_.guide() != nullptr) {
    guideBox_ = new GuideNowBox(nameBox_, session_.guide(), session_.logos(),
                                channel_.name.value_or(QString()), context_.messages());
  }

  // A failed address moves on to the channel's next one; the last shows the
  // error notice.
  engine_->setListener({
      [this](const QString& error) {
        if (error.isEmpty()) return;
        if (archive_ && archive_->active())
          archive_->failed();
        else
          _onSourceFailed();
      },
      [this](bool playing) {
        if (playing) spinner_->setShown(false);
      },
      [this](bool completed) {
        // A recording that ends goes on with the channel's next programme.
        if (archive_ && archive_->active()) {
          if (completed) archive_->ended();
          return;
        }
        // A stream that comes back is no longer ended.
        streamEnded_ = completed;
        if (completed) _scheduleMoveOn();
      },
      [this] {
        if (guideBox_) guideBox_->start();
      },
  });

  // The address is opened at once rather than after the reachability answer,
  // so a channel change does not wait for a round trip to the server.
  netConnectCheck(context_.settings(), channel_.urls.value(sourceIndex_), this,
                  [this](bool reachable) { _onNetworkAnswer(reachable, 0); });
  // The channel name shows briefly, then gives the picture back.
  nameBoxHide_.setSingleShot(true);
  connect(&nameBoxHide_, &QTimer::timeout, nameBox_, &QWidget::hide);
  nameBoxHide_.start(context_.playerTimings.channelNameMs);
  // The launcher's session check is acted on once the player session's delay
  // is over, not as soon as its answer comes; a screen opened after it has
  // passed checks at once. The context signs out on what the session finds;
  // an update is shown here.
  sessionFlagCheck_.setSingleShot(true);
  connect(&sessionFlagCheck_, &QTimer::timeout, this, [this] { _check(); });
  sessionFlagCheck_.start(
      static_cast<int>(qMax<qint64>(0, session_.sessionFlagCheckDue().remainingTime())));
  connect(&context_.session(), &Session::updateOffered, this, &MediaPlayerPage::_showUpdateDialog);
  // A channel change asked for here or from the menu replaces this screen; a
  // closing menu or dialog gives the keys back.
  connect(&session_, &PlayerSession::channelChanged, this, &MediaPlayerPage::_replaceScreen);
  connect(&session_, &PlayerSession::dialogDismissed, this, [this] {
    if (streamEnded_) _scheduleMoveOn();
  });
  // A changed source, a sign-out or a deleted account close the screen; a
  // refresh asks first.
  auto& bus = context_.events();
  subscriptions_.push_back(bus.on<ChannelListsChangedEvent>(
      [this](const ChannelListsChangedEvent&) { _closeScreen(); }));
  subscriptions_.push_back(
      bus.on<UserLogOutEvent>([this](const UserLogOutEvent&) { _closeScreen(); }));
  subscriptions_.push_back(
      bus.on<UserDeleteAccountEvent>([this](const UserDeleteAccountEvent&) { _closeScreen(); }));
  subscriptions_.push_back(bus.on<RefreshChannelListsEvent>(
      [this](const RefreshChannelListsEvent&) { _showRefreshDialog(); }));

  // Back and Escape do nothing here: the launcher underneath is no screen to
  // return to, and the channel menu is the way elsewhere.
  AppNavigator::setRefusesEscape(this);
  numberBox_ = new ChannelNumberBox(this, context_.playerTimings.numberEntryMs);
  connect(numberBox_, &ChannelNumberBox::entered, this, &MediaPlayerPage::_jumpToNumber);
  // Select is also Return and keypad Enter: a remote's OK key arrives as Return
  // and keyboards have no Select key. Channel Up/Down and Page Up/Down are a
  // remote's and a keyboard's other way of saying Up/Down.
  QList<int> keys{Qt::Key_Up,       Qt::Key_Down,      Qt::Key_Left,        Qt::Key_Right,
                  Qt::Key_Select,   Qt::Key_Return,    Qt::Key_Enter,       Qt::Key_PageUp,
                  Qt::Key_PageDown, Qt::Key_ChannelUp, Qt::Key_ChannelDown, Qt::Key_Guide,
                  Qt::Key_G,        Qt::Key_Search,    Qt::Key_Slash,       Qt::Key_Menu};
  for (int digit = Qt::Key_0; digit <= Qt::Key_9; ++digit) keys.append(digit);
  keys << Qt::Key_Space << Qt::Key_MediaTogglePlayPause << Qt::Key_MediaPlay << Qt::Key_MediaPause
       << Qt::Key_Play << Qt::Key_AudioRewind << Qt::Key_AudioForward << Qt::Key_End;
  // Back and the menu key act only while a recording plays.
  keys << Qt::Key_Back << Qt::Key_Escape << Qt::Key_Menu;
  timeShift_ = new TimeShift([this] { return engine_.get(); }, context_.messages(), stage_);
  new KeyReleaseHandler(this, keys, [this](int key) { return _onPressed(key); });
  new LongPressHandler(this, {Qt::Key_Select, Qt::Key_Return, Qt::Key_Enter},
                       [this] { return _showFavouriteDialog(); });

  if (const auto programme = session_.takeArchive())
    _startArchive(*programme);
  else
    _openSource();
}

MediaPlayerPage::~MediaPlayerPage() {
  _release();
  context_.memoryTrim().soon();
}

void MediaPlayerPage::_release() {
  subscriptions_.clear();
  if (engine_) {
    engine_->release();
    engine_.reset();
  }
}

bool MediaPlayerPage::isOnTop() const {
  const AppNavigator* nav = AppNavigator::of(this);
  return nav != nullptr && nav->top() == this;
}

bool MediaPlayerPage::keyGuard() const { return session_.keyGuard(); }

namespace {
// The screen grows from a fifth of its size while the picture keeps playing.
constexpr qreal kScaleInFrom = 0.2;
}  // namespace

void MediaPlayerPage::setVisible(bool visible) {
  // The stage starts small before the children are shown: the picture shown
  // at full size would render one full-size frame of the old channel (tens
  // of milliseconds without a GPU) just before it shrinks to a fifth.
  if (visible && !opened_ && context_.playerTimings.scaleInMs > 0) stageScale_ = kScaleInFrom;
  QWidget::setVisible(visible);
}

void MediaPlayerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (opened_) return;
  opened_ = true;
  if (AppNavigator* nav = AppNavigator::of(this)) {
    connect(nav, &AppNavigator::topChanged, this, [this](QWidget* top) {
      if (top == this && streamEnded_) _scheduleMoveOn();
    });
  }
  if (context_.playerTimings.scaleInMs > 0) {
    stageScale_ = kScaleInFrom;
    scaleIn_ = new QVariantAnimation(this);
    scaleIn_->setStartValue(kScaleInFrom);
    scaleIn_->setEndValue(1.0);
    scaleIn_->setDuration(context_.playerTimings.scaleInMs);
    scaleIn_->setEasingCurve(QEasingCurve::Linear);
    connect(scaleIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      stageScale_ = v.toReal();
      layoutLayers();
    });
    scaleIn_->start(QAbstractAnimation::DeleteWhenStopped);
  }
  layoutLayers();
}

void MediaPlayerPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void MediaPlayerPage::layoutLayers() {
  const QSize full = size();
  const QSize scaled(qRound(full.width() * stageScale_), qRound(full.height() * stageScale_));
  stage_->setGeometry((full.width() - scaled.width()) / 2, (full.height() - scaled.height()) / 2,
                      scaled.width(), scaled.height());
  const int w = scaled.width();
  const int h = scaled.height();
  // The largest 16:9 box that fits, at the top centre, the picture stretched to fill it.
  QSize picture(w, w * 9 / 16);
  if (picture.height() > h) picture = QSize(h * 16 / 9, h);
  // A screen that has handed its engine to the next one may still be growing
  // in until it is deleted.
  if (engine_)
    engine_->view()->setGeometry((w - picture.width()) / 2, 0, picture.width(), picture.height());
  spinner_->setGeometry((w - 40) / 2, (h - 40) / 2, 40, 40);
  errorBox_->setGeometry((w - 180) / 2, (h - 120) / 2, 180, 120);
  networkBox_->setGeometry((w - 180) / 2, (h - 120) / 2, 180, 120);
  nameBox_->setGeometry((w - 300) / 2, h - 20 - 50, 300, 50);
  clickLayer_->setGeometry(0, 0, w, h);
  clickLayer_->raise();
}

bool MediaPlayerPage::spinnerShown() const { return spinner_->isVisibleTo(this); }
bool MediaPlayerPage::errorBoxShown() const { return errorBox_->isVisibleTo(this); }
bool MediaPlayerPage::networkNoticeShown() const { return networkBox_->isVisibleTo(this); }
bool MediaPlayerPage::channelNameShown() const { return nameBox_->isVisibleTo(this); }

void MediaPlayerPage::_openSource() {
  if (sourceIndex_ < 0 || sourceIndex_ >= channel_.urls.size()) {
    errorBox_->show();
    return;
  }
  streamEnded_ = false;
  // Public playlists name the agent or referrer a stream insists on in an
  // "address|User-Agent=...&Referer=..." suffix; those headers go with that
  // address only.
  const StreamAddress address = splitStreamAddress(channel_.urls.at(sourceIndex_));
  if (!_openStream(address.url, address.headers)) _onSourceFailed();
}

bool MediaPlayerPage::_openStream(const QString& url, HttpHeaders headers) {
  // A shared playlist must not open a camera, a filter graph, a local file or
  // a Windows share: such an address counts as a dead one.
  if (!isNetworkStreamAddress(url)) return false;
  // The fixed agent stands in for one the address's suffix lacks.
  const bool namesAgent = std::any_of(headers.cbegin(), headers.cend(), [](const auto& header) {
    return header.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
  });
  if (!namesAgent) headers.prepend({"User-Agent", kStreamUserAgent});
  engine_->open(url, headers);
  return true;
}

void MediaPlayerPage::_startArchive(const GuideProgramme& programme) {
  archive_ = new ArchivePlayback(
      session_.guide(), channel_,
      {[this] { return engine_.get(); },
       [this](const QString& url, const HttpHeaders& headers) { return _openStream(url, headers); },
       [this](bool caughtUp) { _leaveArchive(caughtUp); }, [this] { errorBox_->show(); }},
      stage_);
  // The bar names the programme; the live channel's name box would mislead.
  if (archive_->play(programme))
    nameBox_->hide();
  else
    _openSource();
}

void MediaPlayerPage::_leaveArchive(bool caughtUp) {
  errorBox_->hide();
  timeShift_->reset();
  if (caughtUp) context_.feedback().showToast(context_.messages().lookup("archive_live_again"));
  nameBox_->show();
  nameBoxHide_.start(context_.playerTimings.channelNameMs);
  sourceIndex_ = 0;
  _openSource();
}

void MediaPlayerPage::_onSourceFailed() {
  if (sourceIndex_ < channel_.urls.size() - 1) {
    ++sourceIndex_;
    _openSource();
  } else {
    errorBox_->show();
  }
}

void MediaPlayerPage::_onNetworkAnswer(bool reachable, int round) {
  ++networkAnswers_;
  if (round == 0) {
    if (reachable) return;
    networkFlags_[0] = true;
  } else if (reachable) {
    networkFlags_[0] = networkFlags_[1] = false;
    updateNetworkNotice();
    return;
  } else if (round == 2) {
    // After the third failed check the notice stays for the life of the screen.
    networkFlags_[0] = false;
    networkFlags_[1] = true;
    updateNetworkNotice();
    return;
  }
  updateNetworkNotice();
  QTimer::singleShot(context_.playerTimings.networkRecheckMs, this, [this, round] {
    netConnectCheck(context_.settings(), channel_.urls.value(sourceIndex_), this,
                    [this, round](bool r) { _onNetworkAnswer(r, round + 1); });
  });
}

void MediaPlayerPage::updateNetworkNotice() {
  networkBox_->setVisible(networkFlags_[0] || networkFlags_[1]);
}

bool MediaPlayerPage::_onPressed(int key) {
  if (session_.keyGuard()) return true;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    numberBox_->addDigit(key - Qt::Key_0);
    return true;
  }
  if (archive_ && archive_->active()) {
    // OK pauses a recording, unless it ends a number being typed; the menu
    // key (or a click) opens the menu then.
    if (key == Qt::Key_Menu) {
      _showMenuDialog();
      return true;
    }
    const bool ok = key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!(ok && numberBox_->isPending()) && archive_->handleKey(key)) return true;
  }
  if (timeShift_->handleKey(key)) return true;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_ChannelUp:
      _keyupAction();
      break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_ChannelDown:
      _keydownAction();
      break;
    case Qt::Key_Left:
      _switchUrlLeft();
      break;
    case Qt::Key_Right:
      _switchUrlRight();
      break;
    case Qt::Key_Guide:
    case Qt::Key_G:
      _showGuide();
      break;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // OK takes a number being typed at once instead of opening the menu.
      if (numberBox_->isPending())
        numberBox_->commit();
      else
        _showMenuDialog();
      break;
    case Qt::Key_Search:
    case Qt::Key_Slash:
      // The search's results are a group of the menu: it opens under the dialog.
      if (Menu* menu = _showMenuDialog()) menu->openSearch();
      break;
    case Qt::Key_Menu:
      _showFavouriteDialog();
      break;
    default:
      return false;
  }
  return true;
}

bool MediaPlayerPage::_showFavouriteDialog() {
  AppNavigator* nav = AppNavigator::of(this);
  const Channel* channel = channelAt(session_.channelLists(), position_);
  if (!nav || !isOnTop() || session_.keyGuard() || !channel || numberBox_->isPending())
    return false;
  const QString group =
      MenuFavourites::groupName(session_.channelLists().at(position_.menuIndex - 1));
  const QString name = channel->name.value_or(QString());
  const MenuFavourites favourites(context_.store(), context_.cipher(), session_.channelLists());
  if (favourites.favouriteFor(group, name).sourceId.isEmpty()) return false;
  session_.guardKeys();
  QPointer<PlayerSession> session(&session_);
  openFavouriteDialog(
      nav, context_.messages(), favourites.isFavourite(group, name),
      [session, &store = context_.store(), &cipher = context_.cipher(), group, name](bool change) {
        if (!session) return;
        if (change && MenuFavourites(store, cipher, session->channelLists()).toggle(group, name))
          session->favouritesChanged();
        session->dialogClosed();
      });
  return true;
}

void MediaPlayerPage::_jumpToNumber(qint64 number) {
  // A number past the last channel keeps the channel that plays.
  // The number may come due while something stands above the player: a
  // channel change replaces the top screen, so it only happens from the top.
  const auto position = positionOfNumber(session_.channelLists(), number);
  if (!position || session_.keyGuard() || !isOnTop()) return;
  _changeChannel(*position);
}

void MediaPlayerPage::_keydownAction() {
  _changeChannel(nextChannel(session_.channelLists(), position_));
}

void MediaPlayerPage::_keyupAction() {
  _changeChannel(previousChannel(session_.channelLists(), position_));
}

void MediaPlayerPage::_scheduleMoveOn() {
  QTimer::singleShot(context_.playerTimings.nextAfterEndMs, this, [this] { _moveOnAfterEnd(); });
}

void MediaPlayerPage::_moveOnAfterEnd() {
  // The channel change replaces this screen, so what stands above it (the
  // menu, a dialog, a page opened from the menu) would lose its place under
  // a new player: the end waits until the screen is on top and has its keys.
  if (!streamEnded_ || session_.keyGuard() || !isOnTop()) return;
  streamEnded_ = false;
  _keydownAction();
}

void MediaPlayerPage::_switchUrlLeft() { _switchUrl(-1); }
void MediaPlayerPage::_switchUrlRight() { _switchUrl(1); }

void MediaPlayerPage::_switchUrl(int step) {
  errorBox_->hide();
  const int m = static_cast<int>(channel_.urls.size());
  const QString label = context_.messages().lookup("switch_source");
  if (m < 2) {
    context_.feedback().showToast(label + QStringLiteral(" 1/1"));
    return;
  }
  sourceIndex_ = (sourceIndex_ + step + m) % m;
  timeShift_->reset();
  context_.feedback().showToast(QStringLiteral("%1 %2/%3").arg(label).arg(sourceIndex_ + 1).arg(m));
  // TV-box lists name their addresses ("$线路1"); the name shows beside the
  // channel's while the new address opens.
  const QString sourceName = splitStreamAddress(channel_.urls.at(sourceIndex_)).label;
  const QString channelName = channel_.name.value_or(QString());
  nameBox_->setText(sourceName.isEmpty() ? channelName : channelName + u' ' + sourceName);
  nameBox_->show();
  nameBoxHide_.start(context_.playerTimings.channelNameMs);
  _openSource();
}

void MediaPlayerPage::_changeChannel(ChannelPosition to) {
  // The session keeps the position and tells the screen in place, this one.
  session_.changeChannel(to);
}

void MediaPlayerPage::_replaceScreen() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return;
  // The player goes with the screen to the next one. The next screen is made
  // inside the navigator so that the picture never leaves the window: a GL
  // view that does loses its context, and mpv then waits about 200 ms for a
  // render that never comes before it starts again. A dialog still open above
  // stays above the next screen, and so does the session's key guard.
  engine_->setListener({});
  session_.handOver(std::move(engine_));
  disconnect(&session_, nullptr, this, nullptr);
  sessionFlagCheck_.stop();
  subscriptions_.clear();
  nav->replaceEntry(this, new MediaPlayerPage(context_, session_, nav), PageTransition::plain);
}

Menu* MediaPlayerPage::_showMenuDialog() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return nullptr;
  session_.guardKeys();
  auto* menu = new Menu(context_, session_);
  menu->present(nav);
  return menu;
}

void MediaPlayerPage::_showGuide() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return;
  session_.guardKeys();
  (new GuidePage(context_, session_))->present(nav);
}

void MediaPlayerPage::_closeScreen() {
  // This screen and whatever stands above it: the topmost may be a dialog or
  // a page opened from the menu, and the launcher below must come out on top.
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
}

void MediaPlayerPage::_showRefreshDialog() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return;
  DialogBox dialog(QStringLiteral("refreshDialog"));
  dialog.addText(context_.messages().lookup("refresh_channel_list_now"));
  auto* yes = dialog.addButton(context_.messages().lookup("yes"), QStringLiteral("yes"), true);
  dialog.addButton(context_.messages().lookup("no"), QStringLiteral("no"));
  QPointer<MediaPlayerPage> self(this);
  nav->showDialog(dialog.widget(), {.dismissOnOutsideClick = true, .refuseEscape = false},
                  [self](const QVariant& result) {
                    if (self && result.toBool()) self->_refreshChannelLists();
                  });
  yes->setFocus(Qt::OtherFocusReason);
}

void MediaPlayerPage::_refreshChannelLists() {
  // A refused write keeps the playlist that plays, and the refresh stays staged.
  if (!PlaylistCache(context_.store(), context_.cipher()).acceptRefresh()) return;
  context_.events().fire(ChannelListsChangedEvent{});
}

void MediaPlayerPage::_check() {
  // A screen already out of the navigator (closed, its deletion pending)
  // leaves the flags to the screen that follows it, which can show the update.
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return;
  context_.session().actOnCheck();
}

void MediaPlayerPage::_showUpdateDialog(const QString& url, int forced, const QString& type) {
  // Screens replaced at a zap live on briefly; the update is for the one in place.
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav || !nav->contains(this)) return;
  session_.guardKeys();
  auto* dialog = new UpdateDialog(context_, url, forced, type);
  connect(dialog, &UpdateDialog::dismissed, &session_, &PlayerSession::dialogClosed);
  dialog->present(nav);
}

}  // namespace velmaro
