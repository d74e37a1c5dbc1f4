/*
 * Holds what the player screens share across channel changes: the playlist, the position, the
 * current channel, an engine in hand-over, and guide, logo and favourites helpers. changeChannel
 * stores the new position through PlaylistCache, emits channelChanged, then records the channel
 * among recent channels. playArchive sets archive_ only for the length of that call. A slot
 * connected to channelChanged can therefore take the programme with takeArchive. Afterwards the
 * programme is cleared whether or not the change happened.
 */
#include "player/player_session.h"

#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "model/favourites.h"
#include "model/playlist_cache.h"
#include "player/logo_cache.h"
#include "player/menu_search.h"
#include "tool/favourite_sync.h"

namespace velmaro {

// The deadline starts counting at construction from the configured milliseconds and is never
// restarted here.
PlayerSession::PlayerSession(AppContext& context, QObject* parent)
    : QObject(parent),
      context_(context),
      sessionFlagCheckDue_(context.playerTimings.sessionFlagCheckMs),
      searchCache_(std::make_unique<SearchCache>()) {}

PlayerSession::~PlayerSession() {
  // An engine that no screen took is released before the unique_ptr destroys it.
  if (engine_) engine_->release();
}

void PlayerSession::setPlaylist(QStringList menus, QList<ChannelList> channelLists,
                                ChannelPosition position) {
  menus_ = std::move(menus);
  channelLists_ = std::move(channelLists);
  position_ = position;
  const Channel* at = channelAt(channelLists_, position_);
  // A position naming no channel leaves an empty Channel rather than the old one.
  channel_ = at ? *at : Channel{};
  // The keys of the old playlist are made again, on the next search.
  searchCache_->started = false;
}

bool PlayerSession::changeChannel(ChannelPosition position) {
  const Channel* at = channelAt(channelLists_, position);
  if (!at) return false;
  position_ = position;
  channel_ = *at;
  // The position is stored before the signal, so a screen built in response already finds it
  // saved.
  PlaylistCache(context_.store(), context_.cipher()).setPosition(position_);
  emit channelChanged();
  rememberPlayed();
  return true;
}

bool PlayerSession::playArchive(ChannelPosition position, const GuideProgramme& programme) {
  archive_ = programme;
  const bool changed = changeChannel(position);
  // Cleared even when changeChannel failed, so a stale programme never reaches a later screen.
  archive_.reset();
  return changed;
}

void PlayerSession::rememberPlayed() {
  // menuIndex counts from 1: menu index 1 names channelLists_[0].
  const ChannelList& group = channelLists_.at(position_.menuIndex - 1);
  RecentChannels(context_.store(), context_.cipher())
      .played(PlaylistCache(context_.store(), context_.cipher()).sourceUrl(),
              {group.name.value_or(QString()), channel_.name.value_or(QString())});
}

void PlayerSession::setFavouriteSync(FavouriteSync* sync) { favouriteSync_ = sync; }

void PlayerSession::favouritesChanged() {
  if (favouriteSync_) favouriteSync_->sync();
}

void PlayerSession::dialogClosed() {
  keyGuard_ = false;
  emit dialogDismissed();
}

void PlayerSession::setGuide(GuideManager* guide, LogoCache* logos) {
  guide_ = guide;
  logos_ = logos;
}

GuideManager* PlayerSession::guide() const { return guide_; }

LogoCache* PlayerSession::logos() const { return logos_; }

}  // namespace velmaro
