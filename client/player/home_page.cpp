#include "player/home_page.h"

#include <QPainter>
#include <QTimer>

#include "context/app_context.h"
#include "context/feedback.h"
#include "context/screens.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/sq_color.h"
#include "model/channel_position.h"
#include "model/groups_json.h"
#include "model/playlist_cache.h"
#include "model/preference_store.h"
#include "player/logo_cache.h"
#include "player/media_player_page.h"
#include "player/player_session.h"
#include "playlist/playlist_channels.h"
#include "playlist/playlist_download.h"
#include "tool/favourite_sync.h"
#include "tool/server_api.h"
#include "tool/tool.h"

namespace velmaro {

HomePage::HomePage(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("HomePage"));
  menus_ = {context_.messages().lookup("my")};
  auto& bus = context_.events();
  subscriptions_.push_back(
      bus.on<ChannelListsChangedEvent>([this](const ChannelListsChangedEvent&) {
        QTimer::singleShot(context_.launcherTimings.reopenMs, this, [this] {
          menus_ = {context_.messages().lookup("my")};
          channelLists_.clear();
          _reInit();
        });
      }));
  subscriptions_.push_back(bus.on<UserLogOutEvent>([this](const UserLogOutEvent&) { _leave(); }));
  subscriptions_.push_back(
      bus.on<UserDeleteAccountEvent>([this](const UserDeleteAccountEvent&) { _leave(); }));
}

HomePage::~HomePage() = default;

void HomePage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Started once the launcher stands in the navigator, so it can push the player.
  if (started_) return;
  started_ = true;
  QTimer::singleShot(0, this, [this] { _start(); });
}

bool HomePage::isShown() const {
  const AppNavigator* nav = AppNavigator::of(this);
  return nav != nullptr && nav->contains(this);
}

void HomePage::_start() {
  Session& session = context_.session();
  if (!session.signedInHere()) {
    session.forget();
    if (isShown())
      AppNavigator::of(this)->replace(context_.screens().welcome(), PageTransition::plain);
    return;
  }
  QTimer::singleShot(context_.launcherTimings.sessionCheckMs, this, [this] { _fetchCheck(); });
  if (!favouriteSync_) favouriteSync_ = std::make_unique<FavouriteSync>(context_);
  favouriteSync_->sync();
  if (!_fetchChannelData()) {
    _noChannelToOpen();
    return;
  }
  _initChannel();
  if (!isShown()) return;
  _openPlayer(PageTransition::scale);
  _refreshChannelList();
}

bool HomePage::_fetchChannelData() {
  const auto groups = PlaylistCache(context_.store(), context_.cipher()).groups();
  if (!groups) return false;
  for (const ChannelList& group : *groups) {
    channelLists_.append(group);
    menus_.append(group.name.value_or(QString()));
  }
  return !channelLists_.isEmpty() && !channelLists_.first().channels.isEmpty();
}

void HomePage::_initChannel() {
  const ChannelPosition at =
      PlaylistCache(context_.store(), context_.cipher()).position(channelLists_);
  menuIndex_ = at.menuIndex;
  channelIndex_ = at.channelIndex;
}

void HomePage::_openPlayer(PageTransition transition) {
  if (!players_) players_ = std::make_unique<PlayerSession>(context_);
  players_->setPlaylist(menus_, channelLists_, {menuIndex_, channelIndex_});
  followPlaylistGuide(guide_, context_.store(), context_.cipher());
  if (guide_ && !logos_)
    logos_ = std::make_unique<LogoCache>(LogoCache::Options{LogoCache::defaultFolder()});
  players_->setGuide(guide_.get(), logos_.get());
  players_->setFavouriteSync(favouriteSync_.get());
  AppNavigator::of(this)->push(new MediaPlayerPage(context_, *players_), transition);
}

void HomePage::_fetchCheck() {
  netConnectCheck(context_.settings(), this, [this](bool reachable) {
    if (!reachable) return;
    api::userCheck(context_, this, [this](CallResult<CheckAnswer> result) {
      Session& session = context_.session();
      if (result.status == CallStatus::Refused) return;  // toasted, or silent for "Nosession"
      if (result.succeeded()) {
        session.recordCheck(result.value);
      } else {
        session.recordCheckFailed();
      }
    });
  });
}

void HomePage::_refreshChannelList() {
  const PlaylistCache cache(context_.store(), context_.cipher());
  const QString url = cache.sourceUrl();
  const QString cachedText = cache.text();
  if (url.isEmpty() || cachedText.isEmpty()) return;
  getContentFormUrlQuietly(url, this, [this, cachedText](QByteArray text) {
    if (text.isEmpty()) return;
    // cachedContent holds the deciphered text, and so does cachedNewContent,
    // which replaces it once the refresh is accepted: an enciphered source
    // that has not changed then never counts as changed.
    const QByteArray plainBytes = playlistText(text, context_.cipher());
    const QString plain = QString::fromUtf8(plainBytes);
    if (plain == cachedText) return;
    // Parsed from the text already deciphered: an enciphered download is
    // deciphered once, not again by the parse. Staged with its text, or not at all.
    if (!getChannelListsForRefresh(context_.store(), context_.messages(), context_.cipher(),
                                   plainBytes))
      return;
    context_.events().fire(RefreshChannelListsEvent{});
  });
}

void HomePage::_reInit() {
  if (!_fetchChannelData()) {
    _noChannelToOpen();
    return;
  }
  _initChannel();
  if (isShown()) _openPlayer(PageTransition::plain);
}

void HomePage::_noChannelToOpen() {
  context_.feedback().showToast(context_.messages().lookup("network_error"));
  // The launcher's dark box alone on top would leave no key anything to do:
  // back to the play-source list, where another source can be opened.
  _leave();
}

void HomePage::_leave() {
  context_.store().set(keys::checkInState, 1);
  QTimer::singleShot(context_.launcherTimings.leaveMs, this, [this] {
    if (!isShown()) return;
    // The launcher goes with whatever is still above it, never another screen
    // in its place, so no player or launcher outlives the log-out.
    AppNavigator* nav = AppNavigator::of(this);
    while (nav->top() != this && nav->pop()) {
    }
    nav->replaceEntry(this, context_.screens().welcome());
  });
}

}  // namespace velmaro
