#pragma once

#include <QOpenGLWidget>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "home/video_engine.h"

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
  };

  explicit MpvPlayer(const Options& options, QWidget* parent = nullptr);
  ~MpvPlayer() override;

  QWidget* view() override { return this; }
  void setListener(Listener listener) override;
  void open(const QString& url, const HttpHeaders& headers) override;
  void release() override;

  // Whether mpv came up; a player that failed to start reports every open as
  // an error.
  bool valid() const { return mpv_ != nullptr; }
  // Called after each drawn frame while the GL context is current, so a
  // benchmark can read pixels of the frame it was told about.
  void setFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void drainEvents();
  void handleEvent(const mpv_event& event);
  void freeRenderContext();
  void onSwapped();
  void scheduleFrame();

  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  Listener listener_;
  std::function<void()> frameObserver_;
  // Holds a frame back until its display time, so that the paint never
  // waits inside mpv on the window's own thread.
  QTimer frameTimer_;
  // Playlist entry of the address opened last: events of earlier entries that
  // are still queued must not be taken for the new one.
  qint64 currentEntry_ = -1;
  bool started_ = false;
  bool playingReported_ = false;
  bool completedReported_ = false;
  bool pendingOpen_ = false;
  QString pendingUrl_;
  HttpHeaders pendingHeaders_;
};

}  // namespace velmaro
