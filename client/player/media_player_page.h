#pragma once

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

class ArchivePlayback;
class ChannelNumberBox;
class GuideNowBox;
class Menu;
class PlayerSession;
class Spinner;
class TimeShift;
struct GuideProgramme;

// Plays the session's channel full-window; every channel change replaces the
// screen by a new one for the new channel.
class MediaPlayerPage : public QWidget {
  Q_OBJECT
 public:
  // Takes the engine the session holds from the screen it replaces, or makes
  // one. The session outlives the screen (the launcher owns it).
  MediaPlayerPage(AppContext& context, PlayerSession& session, QWidget* parent = nullptr);
  ~MediaPlayerPage() override;

  void setVisible(bool visible) override;

  // Shows the guide's now/next with the channel name, when the session has a guide.
  GuideNowBox* guideBox() const { return guideBox_; }
  TimeShift* timeShift() const { return timeShift_; }
  // Plays a programme from the channel's archive when the screen was made
  // for one; null otherwise.
  ArchivePlayback* archive() const { return archive_; }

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
  bool keyGuard() const;
  // The stream has ended and the screen waits to be on top to move on.
  bool streamEndPending() const { return streamEnded_; }
  ChannelPosition position() const { return position_; }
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
  void _changeChannel(ChannelPosition to);
  void _replaceScreen();
  Menu* _showMenuDialog();
  void _showGuide();
  // Add or remove the playing channel from the favourites (long OK, menu key).
  bool _showFavouriteDialog();
  void _showRefreshDialog();
  void _refreshChannelLists();
  void _check();
  void _onNetworkAnswer(bool reachable, int round);
  void _openSource();
  bool _openStream(const QString& url, HttpHeaders headers);
  void _startArchive(const GuideProgramme& programme);
  void _leaveArchive(bool caughtUp);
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
  PlayerSession& session_;
  // The channel this screen plays: the session's when it was made.
  const ChannelPosition position_;
  const Channel channel_;
  std::unique_ptr<VideoEngine> engine_;
  int sourceIndex_ = 0;
  bool networkFlags_[2] = {false, false};
  int networkAnswers_ = 0;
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
  GuideNowBox* guideBox_ = nullptr;
  TimeShift* timeShift_ = nullptr;
  ArchivePlayback* archive_ = nullptr;
  QVariantAnimation* scaleIn_ = nullptr;
  QTimer sessionFlagCheck_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velmaro
