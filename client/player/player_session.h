#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "guide/xmltv_reader.h"
#include "model/channel.h"
#include "model/channel_position.h"
#include "player/video_engine.h"

namespace velmaro {

class AppContext;
class FavouriteSync;
class GuideManager;
class LogoCache;
struct SearchCache;

// What the player screens above one launcher share from zap to zap: the
// playlist and its menu names, the channel that plays, the engine handed from
// screen to screen, the key guard of the menu or a dialog open above them,
// when the session flags are checked, and the guide and logos. A zap moves
// the position here; the screen in place then replaces itself by one for the
// new channel (channelChanged), so no screen is told the rest again.
class PlayerSession : public QObject {
  Q_OBJECT
 public:
  // The session-flag check falls due once, counted from here: zapping never
  // postpones a pending kick-out or update.
  explicit PlayerSession(AppContext& context, QObject* parent = nullptr);
  ~PlayerSession() override;

  // The playlist, again after a refresh or a changed source, and where it
  // opens; position names a channel of channelLists.
  void setPlaylist(QStringList menus, QList<ChannelList> channelLists, ChannelPosition position);
  const QStringList& menus() const { return menus_; }
  const QList<ChannelList>& channelLists() const { return channelLists_; }
  ChannelPosition position() const { return position_; }
  const Channel& channel() const { return channel_; }

  // Moves to the channel at position, keeps it for the next start and tells
  // the screen in place. False, and nothing changes, when no channel is there.
  bool changeChannel(ChannelPosition position);
  // The same, and the screen made for the channel plays programme from the
  // channel's archive instead of live: it takes it with takeArchive().
  bool playArchive(ChannelPosition position, const GuideProgramme& programme);
  std::optional<GuideProgramme> takeArchive() { return std::exchange(archive_, std::nullopt); }

  // The menu or a dialog above the player takes its keys until it closes.
  bool keyGuard() const { return keyGuard_; }
  void guardKeys() { keyGuard_ = true; }
  void dialogClosed();

  // The engine of a screen being replaced, until the next screen takes it: a
  // new mpv per channel costs more than the whole budget of a zap.
  void handOver(std::unique_ptr<VideoEngine> engine) { engine_ = std::move(engine); }
  std::unique_ptr<VideoEngine> takeEngine() { return std::move(engine_); }

  QDeadlineTimer sessionFlagCheckDue() const { return sessionFlagCheckDue_; }

  // The guide whose now/next the screens and the menu show, and the logos;
  // the launcher owns them (either may be null).
  void setGuide(GuideManager* guide, LogoCache* logos);
  GuideManager* guide() const;
  LogoCache* logos() const;

  // The launcher's favourites sync (may be null); a change made on a player
  // screen or in the menu asks it to send the change.
  void setFavouriteSync(FavouriteSync* sync);
  void favouritesChanged();

  // The playlist's search keys, kept from one menu to the next and started
  // afresh with every new playlist.
  SearchCache& searchCache() { return *searchCache_; }

 signals:
  void channelChanged();
  void dialogDismissed();

 private:
  // Recent channels of the play source, kept on this device: each channel
  // changed to. The one a launcher restores was kept when it was changed to.
  void rememberPlayed();

  AppContext& context_;
  QStringList menus_;
  QList<ChannelList> channelLists_;
  ChannelPosition position_;
  Channel channel_;
  std::unique_ptr<VideoEngine> engine_;
  bool keyGuard_ = false;
  QDeadlineTimer sessionFlagCheckDue_;
  QPointer<GuideManager> guide_;
  QPointer<LogoCache> logos_;
  QPointer<FavouriteSync> favouriteSync_;
  std::unique_ptr<SearchCache> searchCache_;
  std::optional<GuideProgramme> archive_;
};

}  // namespace velmaro
