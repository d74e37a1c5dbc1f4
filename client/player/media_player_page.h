#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "context/event_bus.h"
#include "model/channel.h"
#include "model/channel_position.h"
#include "player/video_engine.h"

class QLabel;
class QVariantAnimation;

namespace velmaro {

class ChannelNumberBox;
class GuideManager;
class GuideNowBox;
class LogoCache;
class Spinner;

// Plays one channel full-window; every channel change replaces the screen by
// a new one for the new channel.
class MediaPlayerPage : public QWidget {
  Q_OBJECT
 public:
  // engine: the engine of the screen being replaced, handed on so that a
  // channel change needs no new player; a new one is made when it is null.
  MediaPlayerPage(AppContext& context, QStringList menus, Channel channel,
                  QList<ChannelList> channelLists, int menuIndex, int channelIndex,
                  std::unique_ptr<VideoEngine> engine = nullptr, QWidget* parent = nullptr);
  ~MediaPlayerPage() override;

  void setVisible(bool visible) override;

  // When the session-flag check runs. A player session counts its delay once
  // and hands it from screen to screen, so zapping never postpones a pending
  // kick-out or update; a screen opened after it has passed checks at once.
  void setSessionFlagCheckDue(QDeadlineTimer due);

  // The programme guide whose now/next the name box and the menu show, and
  // the logo cache both draw from (may be null); they outlive the screen
  // (the launcher keeps them) and are handed on at a zap.
  void setGuide(GuideManager* guide, LogoCache* logos);
  GuideNowBox* guideBox() const { return guideBox_; }

  // For tests and benchmarks: what the screen shows and plays.
  VideoEngine* engine() const { return engine_.get(); }
  int sourceIndex() const { return sourceIndex_; }
  bool spinnerShown() const;
  bool errorBoxShown() const;
  bool networkNoticeShown() const;
  // Reachability answers received so far: the first check and its re-checks.
  int networkChecksAnswered() const { return networkAnswers_; }
  bool channelNameShown() const;
  ChannelNumberBox* numberBox() const { return numberBox_; }
  bool keyGuard() const { return keyGuard_; }
  // The stream has ended and the screen waits to be on top to move on.
  bool streamEndPending() const { return streamEnded_; }
  ChannelPosition position() const { return {menuIndex_, channelIndex_}; }
  const Channel& channel() const { return channel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool _onPressed(int key);
  void _keydownAction();
  void _keyupAction();
  void _switchUrlLeft();
  void _switchUrlRight();
  void _switchUrl(int step);
  void _jumpToNumber(qint64 number);
  void _changeChannel();
  void _showMenuDialog();
  void _showRefreshDialog();
  void _refreshChannelLists();
  void _check();
  void _onNetworkAnswer(bool reachable, int round);
  void _openSource();
  // A dead address: the channel's next one, or the error notice after the last.
  void _onSourceFailed();
  void _scheduleMoveOn();
  void _moveOnAfterEnd();
  void _showUpdateDialog(const QString& url, int forced, const QString& type);
  void _closeScreen();
  void _release();
  bool isOnTop() const;
  void layoutLayers();
  void updateNetworkNotice();

  AppContext& context_;
  QStringList menus_;
  Channel channel_;
  QList<ChannelList> channelLists_;
  int menuIndex_;
  int channelIndex_;
  std::unique_ptr<VideoEngine> engine_;
  int sourceIndex_ = 0;
  bool networkFlags_[2] = {false, false};
  int networkAnswers_ = 0;
  bool keyGuard_ = false;
  bool streamEnded_ = false;
  bool opened_ = false;
  qreal stageScale_ = 1.0;

  QWidget* stage_ = nullptr;
  Spinner* spinner_ = nullptr;
  QLabel* errorBox_ = nullptr;
  QLabel* networkBox_ = nullptr;
  QLabel* nameBox_ = nullptr;
  QTimer nameBoxHide_;
  QWidget* clickLayer_ = nullptr;
  ChannelNumberBox* numberBox_ = nullptr;
  QPointer<GuideManager> guide_;
  QPointer<LogoCache> logos_;
  GuideNowBox* guideBox_ = nullptr;
  QVariantAnimation* scaleIn_ = nullptr;
  QTimer sessionFlagCheck_;
  QDeadlineTimer sessionFlagCheckDue_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velmaro
