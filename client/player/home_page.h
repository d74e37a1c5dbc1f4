#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "context/event_bus.h"
#include "kit/app_navigator.h"
#include "model/channel.h"

namespace velmaro {

class AppContext;
class FavouriteSync;
class GuideManager;
class LogoCache;
class PlayerSession;

// The player launcher: restores the last channel, opens the player above
// itself and stays beneath it, checking the session and the playlist in the
// background and leaving what it learns in the store for the player.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  explicit HomePage(AppContext& context, QWidget* parent = nullptr);
  ~HomePage() override;

  const QStringList& menus() const { return menus_; }
  int menuIndex() const { return menuIndex_; }
  int channelIndex() const { return channelIndex_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _start();
  void _fetchCheck();
  bool _fetchChannelData();
  void _initChannel();
  void _openPlayer(PageTransition transition);
  void _refreshChannelList();
  void _reInit();
  void _noChannelToOpen();
  void _leave();
  bool isShown() const;

  AppContext& context_;
  QStringList menus_;
  QList<ChannelList> channelLists_;
  std::unique_ptr<GuideManager> guide_;
  // Beside the guide: the logos of every player and menu of this session.
  std::unique_ptr<LogoCache> logos_;
  int menuIndex_ = 1;
  int channelIndex_ = 0;
  bool started_ = false;
  // What the players above share, made with the first of them and kept
  // through the reopens, so that its session-flag delay counts once.
  std::unique_ptr<PlayerSession> players_;
  // The account's favourites, brought up to date at each launcher start.
  std::unique_ptr<FavouriteSync> favouriteSync_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velmaro
