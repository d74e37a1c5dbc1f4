#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace velmaro {

// Tells a long press of a key (OK held about kHoldMs) from a short one, for
// pages that act on release (KeyReleaseHandler). A short press passes on
// untouched and its release acts as before. Held long enough, onLongPress runs
// while the key is still down; when it returns true, every later press,
// auto-repeat and release of that key, wherever the focus has gone (to the
// dialog it opened, say), is dropped until the key is let go: X sends an
// auto-repeat as a release and a press with one time stamp, and Qt does not
// always mark them, so the hold ends at a press of a later time, or once the
// key has been up for a moment.
class LongPressHandler : public QObject {
 public:
  static constexpr int kHoldMs = 600;
  static constexpr int kQuietMs = 150;

  // Installs itself on target and is owned by it; install it after the
  // target's KeyReleaseHandler, so it sees the keys first.
  LongPressHandler(QWidget* target, QList<int> keys, std::function<bool()> onLongPress);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void held();
  void endHold();

  QList<int> keys_;
  std::function<bool()> onLongPress_;
  QTimer hold_;
  QTimer quiet_;
  int key_ = 0;
  quint64 lastRelease_ = 0;  // X time of the last release during a hold
  bool swallowing_ = false;
};

}  // namespace velmaro
