#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "context/app_context.h"
#include "model/stream_address.h"

namespace velmaro {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// What the player screen needs from a video engine: open an address with
// headers, hear about errors, running playback and the end of the stream, and
// give the engine back. Notifications arrive on the UI thread, never inside
// open(), and only for the address opened last.
class VideoEngine {
 public:
  struct Listener {
    std::function<void(const QString&)> error;  // never called with ""
    std::function<void(bool)> playing;
    std::function<void(bool)> completed;
    // The first picture of an opened address is on screen: work that may
    // wait for it (filling in the guide) starts here instead of holding it up.
    std::function<void()> firstFrame;
  };

  virtual ~VideoEngine() = default;
  // The widget that shows the picture; owned by the engine's owner as a
  // child widget once it is placed in a layout.
  virtual QWidget* view() = 0;
  virtual void setListener(Listener listener) = 0;
  virtual void open(const QString& url, const HttpHeaders& headers) = 0;
  // Stops playback and drops the listener; nothing is reported afterwards.
  virtual void release() = 0;

  // Time-shift within what the engine holds of the address opened last: the
  // picture pauses while the stream goes on filling the cache, and moves back
  // and forth only inside what is held. A new address starts unpaused and
  // live. An engine that holds nothing refuses these (false).
  virtual bool setPaused(bool) { return false; }
  virtual bool paused() const { return false; }
  virtual bool shiftBy(double /*seconds*/) { return false; }
  virtual void goLive() {}
  // How far the picture is behind where it would be live, and how much is
  // held before it, in seconds.
  virtual double secondsBehind() const { return 0; }
  virtual double secondsHeldBefore() const { return 0; }
};

// Makes the engine of a player screen through factory (an AppContext's): mpv
// when it is empty, or in tests that need no picture a NullVideoEngine.
std::unique_ptr<VideoEngine> createVideoEngine(const VideoEngineFactory& factory, QWidget* parent);

// Shows nothing and plays nothing; records what it was asked to open and lets
// a test raise the notifications by hand.
class NullVideoEngine : public VideoEngine {
 public:
  explicit NullVideoEngine(QWidget* parent = nullptr);
  ~NullVideoEngine() override;

  QWidget* view() override { return view_; }
  void setListener(Listener listener) override;
  void open(const QString& url, const HttpHeaders& headers) override;
  void release() override;

  struct Opened {
    QString url;
    HttpHeaders headers;
  };
  const QList<Opened>& opened() const { return opened_; }
  bool released() const { return released_; }
  void raiseError(const QString& text);
  void raisePlaying(bool playing);
  void raiseCompleted(bool completed);

  // Holds kHeldSeconds of every address it was given, so the time-shift
  // keys can be tried without a picture.
  static constexpr double kHeldSeconds = 60;
  bool setPaused(bool paused) override;
  bool paused() const override { return paused_; }
  bool shiftBy(double seconds) override;
  void goLive() override;
  double secondsBehind() const override { return behind_; }

 private:
  QWidget* view_;
  Listener listener_;
  QList<Opened> opened_;
  bool released_ = false;
  bool paused_ = false;
  double behind_ = 0;
};

}  // namespace velmaro
