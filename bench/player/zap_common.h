#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <algorithm>
#include <vector>

#include "home/mpv_player.h"

namespace velmaro::bench {

// Watches the frames a player draws and notes when the centre pixel first
// shows the expected colour (the channels are solid colours).
class FrameWatch {
 public:
  void attach(MpvPlayer* player) {
    player_ = player;
    player->setFrameObserver([this] {
      if (!armed_) return;
      QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
      const qreal ratio = player_->devicePixelRatioF();
      unsigned char rgba[4] = {};
      gl->glReadPixels(static_cast<int>(player_->width() * ratio / 2),
                       static_cast<int>(player_->height() * ratio / 2), 1, 1, GL_RGBA,
                       GL_UNSIGNED_BYTE, rgba);
      if (qEnvironmentVariableIsSet("ZAP_DEBUG"))
        fprintf(stderr, "frame %d %d %d\n", rgba[0], rgba[1], rgba[2]);
      if (matches(rgba)) {
        armed_ = false;
        elapsedMs_ = clock_.nsecsElapsed() / 1e6;
      }
    });
  }
  // Starts the clock; the next frame of colour ends it.
  void arm(QColor colour) {
    target_ = colour;
    elapsedMs_ = -1;
    armed_ = true;
    clock_.start();
  }
  // Arms without restarting the clock (when the clock started before the player existed).
  void armFrom(const QElapsedTimer& started, QColor colour) {
    arm(colour);
    clock_ = started;
  }
  double wait(int timeoutMs = 15000) {
    QTest::qWaitFor([this] { return elapsedMs_ >= 0; }, timeoutMs);
    return elapsedMs_;
  }

 private:
  bool matches(const unsigned char* p) const {
    return std::abs(p[0] - target_.red()) < 60 && std::abs(p[1] - target_.green()) < 60 &&
           std::abs(p[2] - target_.blue()) < 60;
  }
  MpvPlayer* player_ = nullptr;
  QColor target_;
  bool armed_ = false;
  double elapsedMs_ = -1;
  QElapsedTimer clock_;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace velmaro::bench
