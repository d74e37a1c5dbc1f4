/*
 * Turns the play keys into engine calls and shows a label at the top right of the stage. behind_
 * records that the user has left live. showMark shows either a paused or behind text, refreshed
 * every second, or a red live text. The live text hides after two seconds unless the user went
 * behind again. The engine is fetched through the callback each time, since a screen may have
 * handed it on.
 */
#include "player/time_shift.h"

#include <QLabel>
#include <QWidget>

#include "i18n/message.h"
#include "kit/sq_color.h"
#include "player/video_engine.h"

namespace velmaro {

namespace {

QString clock(double seconds) {
  // Rounds to the nearest second: 69.6 gives 70, shown as "1:10".
  const int whole = static_cast<int>(seconds + 0.5);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// How long "LIVE" stays up after the picture has caught up.
constexpr int kLiveMarkMs = 2000;

}  // namespace

TimeShift::TimeShift(std::function<VideoEngine*()> engine, const Messages& messages, QWidget* stage)
    : QObject(stage), engine_(std::move(engine)), messages_(messages), mark_(new QLabel(stage)) {
  mark_->setObjectName(QStringLiteral("timeShiftMark"));
  mark_->setAlignment(Qt::AlignCenter);
  mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  mark_->hide();
  refresh_.setInterval(1000);
  connect(&refresh_, &QTimer::timeout, this, &TimeShift::showMark);
}

bool TimeShift::handleKey(int key) {
  VideoEngine* engine = engine_();
  if (!engine) return false;
  switch (key) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_Play: {
      // MediaPause always pauses, MediaPlay and Play always resume, and Space and the toggle key
      // invert the current pause state.
      const bool pause = key == Qt::Key_MediaPause ||
                         (key != Qt::Key_MediaPlay && key != Qt::Key_Play && !engine->paused());
      // Only a successful pause sets behind_. Resuming leaves it set, because the picture still
      // plays late.
      if (engine->setPaused(pause) && pause) behind_ = true;
      break;
    }
    case Qt::Key_AudioRewind:
      if (engine->shiftBy(-kStepSeconds)) behind_ = true;
      break;
    case Qt::Key_AudioForward:
      // Fast-forward does nothing while live.
      if (!behind_) break;
      // Example: 11 s behind gives 11 − 10 = 1 ≤ 1.5, so it jumps to live. At 20 s behind it
      // shifts forward by 10 instead.
      if (engine->secondsBehind() - kStepSeconds <= kLiveSeconds) {
        engine->goLive();
        behind_ = false;
      } else {
        engine->shiftBy(kStepSeconds);
      }
      break;
    case Qt::Key_End:
      if (!behind_) break;
      engine->goLive();
      behind_ = false;
      break;
    default:
      return false;
  }
  // Reached for every play key, even one that changed nothing.
  showMark();
  return true;
}

void TimeShift::reset() {
  behind_ = false;
  refresh_.stop();
  mark_->hide();
}

void TimeShift::showMark() {
  VideoEngine* engine = engine_();
  if (!engine) return reset();
  const bool paused = engine->paused();
  if (behind_ || paused) {
    const QString behind = clock(engine->secondsBehind());
    mark_->setText(
        messages_.lookup(paused ? "time_shift_paused" : "time_shift_behind").arg(behind));
    mark_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; "
                                        "color: white; font-size: 20px; padding: 4px 12px;")
                             .arg(SQColor::css(SQColor::overlay)));
    // Started only when idle, so repeated keys do not push back the next refresh.
    if (!refresh_.isActive()) refresh_.start();
  } else {
    refresh_.stop();
    mark_->setText(messages_.lookup("time_shift_live"));
    mark_->setStyleSheet(
        QStringLiteral("background: red; border-radius: 8px; color: white; "
                       "font-size: 20px; font-weight: bold; padding: 4px 12px;"));
    // The label is the callback's context, so the callback is dropped if the label is destroyed
    // first.
    QTimer::singleShot(kLiveMarkMs, mark_, [this] {
      if (!behind_) mark_->hide();
    });
  }
  mark_->adjustSize();
  if (const QWidget* stage = mark_->parentWidget())
    mark_->move(stage->width() - mark_->width() - 24, 24);
  mark_->show();
  mark_->raise();
}

}  // namespace velmaro
