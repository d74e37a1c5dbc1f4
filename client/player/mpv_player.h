#pragma once

#include <QOpenGLWidget>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "player/video_engine.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace velmaro {

// libmpv drawn through its render API into a QOpenGLWidget, so the picture is
// an ordinary widget that overlays can sit on (X11, Wayland and Windows alike).
class MpvPlayer : public QOpenGLWidget, public VideoEngine {
  Q_OBJECT
 public:
  struct Options {
    // Extra engine options as name=value, applied after the player's own;
    // tests pass ao=null here. The application passes none.
    QStringList extra;
    // A second mpv takes every other address, so that a new address never
    // waits for the old one's stream to shut down (a live HLS stream takes
    // up to 200 ms). Off only to measure a reload inside one mpv.
    bool alternate = true;
  };

  explicit MpvPlayer(const Options& options, QWidget* parent = nullptr);
  ~MpvPlayer() override;

  QWidget* view() override { return this; }
  void setListener(Listener listener) override;
  void open(const QString& url, const HttpHeaders& headers) override;
  void release() override;
  bool setPaused(bool paused) override;
  bool paused() const override;
  bool shiftBy(double seconds) override;
  void goLive() override;
  double secondsBehind() const override;
  double secondsHeldBefore() const override;

  // Whether mpv came up; a player that failed to start reports every open as
  // an error.
  bool valid() const { return cores_[active_].mpv != nullptr; }
  // Called after each drawn frame while the GL context is current, so a
  // benchmark can read pixels of the frame it was told about.
  void setFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  // One mpv and the render context that draws it into this widget.
  struct Core {
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    bool used = false;  // has been given an address since it last stopped
  };

  mpv_handle* createCore();
  bool createRenderContext(Core& core);
  void makeSpareCore();
  void dropQueuedFrame(Core& core);
  void drainEvents();
  void handleEvent(const mpv_event& event);
  void freeRenderContexts();
  void onSwapped();
  void scheduleFrame();
  struct Held {
    double position = 0;
    double start = 0;
    double end = 0;
    bool known = false;
  };
  Held held() const;
  void seekTo(double position);
  void markShiftStart(const Held& now);

  Options options_;
  Core cores_[2];
  int active_ = 0;  // the core given the address opened last
  // The core whose picture is shown: the previous one keeps its last frame on
  // screen until the active one has a frame of the new address.
  int drawn_ = 0;
  Listener listener_;
  std::function<void()> frameObserver_;
  // Holds a frame back until its display time, so that the paint never
  // waits inside mpv on the window's own thread.
  QTimer frameTimer_;
  // Playlist entry of the address opened last: events of earlier entries that
  // are still queued must not be taken for the new one.
  qint64 currentEntry_ = -1;
  bool started_ = false;
  bool loaded_ = false;  // the address opened last has been opened by mpv
  bool playingReported_ = false;
  bool completedReported_ = false;
  bool firstFrameReported_ = false;
  quint64 opens_ = 0;     // addresses opened so far, to tell a stale report
  bool shifted_ = false;  // paused or moved since the address opened
  // How far behind the newest picture held the stream played before it was
  // first paused or moved; unset while it plays live.
  std::optional<double> liveLag_;
  bool pendingOpen_ = false;
  QString pendingUrl_;
  HttpHeaders pendingHeaders_;
};

}  // namespace velmaro
