#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QLabel;
class QWidget;

namespace velmaro {

class Messages;
class VideoEngine;

// Pause and rewind on a live channel, inside what the engine holds of it, and
// the mark that tells the picture is live or how far behind. Up, Down, Left
// and Right keep their meaning; only the play keys act here.
class TimeShift : public QObject {
  Q_OBJECT
 public:
  // engine gives the engine of the screen, or null once it has been handed on.
  TimeShift(std::function<VideoEngine*()> engine, const Messages& messages, QWidget* stage);

  // Play/pause and Space pause and resume; rewind and fast-forward move by a
  // step within what is held; End goes back to live. False for other keys.
  bool handleKey(int key);
  // A new channel starts live.
  void reset();
  bool isBehind() const { return behind_; }
  QLabel* mark() const { return mark_; }

  static constexpr double kStepSeconds = 10;
  // This close to live counts as live.
  static constexpr double kLiveSeconds = 1.5;

 private:
  void showMark();

  std::function<VideoEngine*()> engine_;
  const Messages& messages_;
  QLabel* mark_;
  QTimer refresh_;
  bool behind_ = false;
};

}  // namespace velmaro
