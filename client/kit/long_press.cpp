#include "kit/long_press.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "kit/remote_keys.h"

namespace velmaro {

LongPressHandler::LongPressHandler(QWidget* target, QList<int> keys,
                                   std::function<bool()> onLongPress)
    : QObject(target), keys_(std::move(keys)), onLongPress_(std::move(onLongPress)) {
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMs);
  connect(&hold_, &QTimer::timeout, this, &LongPressHandler::held);
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connect(&quiet_, &QTimer::timeout, this, &LongPressHandler::endHold);
  target->installEventFilter(this);
}

bool LongPressHandler::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  const int key = remoteKey(*keyEvent);
  if (swallowing_ && key == key_) {
    if (event->type() == QEvent::KeyRelease) {
      lastRelease_ = keyEvent->timestamp();
      quiet_.start();
      return true;
    }
    // X stamps an auto-repeat's release and press with one time; a press of
    // its own is a new press and ends the hold at once.
    const bool repeat = keyEvent->isAutoRepeat() ||
                        (lastRelease_ != 0 && keyEvent->timestamp() - lastRelease_ <= 1);
    if (repeat) {
      quiet_.stop();
      return true;
    }
    endHold();
  }
  if (swallowing_) return false;
  if (!keys_.contains(key) || keyEvent->isAutoRepeat()) return false;
  if (event->type() == QEvent::KeyPress) {
    if (!hold_.isActive()) {
      key_ = key;
      hold_.start();
    }
  } else if (key == key_) {
    hold_.stop();
  }
  return false;
}

void LongPressHandler::held() {
  if (!onLongPress_ || !onLongPress_()) return;
  swallowing_ = true;
  lastRelease_ = 0;
  // Seen before any widget's own filters, so neither the page nor what it
  // opened hears the rest of this hold.
  QCoreApplication::instance()->installEventFilter(this);
}

void LongPressHandler::endHold() {
  swallowing_ = false;
  quiet_.stop();
  QCoreApplication::instance()->removeEventFilter(this);
}

}  // namespace velmaro
