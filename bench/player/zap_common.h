#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../../tests/player/display_fixture.h"
#include "player/mpv_player.h"
#include "support/images.h"

namespace velmaro::bench {

// Watches the frames a player draws and notes when the centre pixel first
// shows the expected colour (the channels are solid colours).
class FrameWatch {
 public:
  void attach(MpvPlayer* player) {
    player_ = player;
    player->setFrameObserver([this] {
      if (!armed_) return;
      const QColor centre = test::centrePixel(*player_);
      if (qEnvironmentVariableIsSet("ZAP_DEBUG"))
        fprintf(stderr, "frame %d %d %d\n", centre.red(), centre.green(), centre.blue());
      if (test::nearColour(centre, target_)) {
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
    // A negative time tells the caller that no frame came.
    std::ignore = QTest::qWaitFor([this] { return elapsedMs_ >= 0; }, timeoutMs);
    return elapsedMs_;
  }

 private:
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

// A PNG channel logo of a common size.
inline std::string logoPng() { return test::pngOf(200, 120, Qt::darkCyan); }

}  // namespace velmaro::bench
