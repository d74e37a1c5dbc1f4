/*
 * Collects remote digits into a number shown in a box pinned to the parent's top right corner.
 * Each addDigit restarts a single-shot timer; its timeout, or an explicit commit, clears the
 * digits, hides the box and emits entered with the number. An event filter on the parent places
 * the box again on each resize.
 */
#include "player/channel_number_box.h"

#include <QEvent>

#include "kit/sq_color.h"

namespace velmaro {
namespace {
constexpr int kWidth = 140;
constexpr int kHeight = 60;
constexpr int kMargin = 30;
// More digits than any playlist has channels would only overflow.
constexpr int kMaxDigits = 9;
}  // namespace

ChannelNumberBox::ChannelNumberBox(QWidget* parent, int delayMs) : QLabel(parent) {
  setObjectName(QStringLiteral("channelNumberBox"));
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(
      QStringLiteral("background: %1; border-radius: 10px; color: white; font-size: 32px;")
          .arg(SQColor::css(SQColor::overlay)));
  hide();
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, &ChannelNumberBox::commit);
  // The parent must not be null: this line and place() both use it.
  parent->installEventFilter(this);
}

void ChannelNumberBox::addDigit(int digit) {
  if (digit < 0 || digit > 9) return;
  // A tenth digit is dropped, yet the box still shows and the timer restarts; nine digits always
  // fit in a qint64.
  if (digits_.size() < kMaxDigits) digits_ += QChar(u'0' + digit);
  setText(digits_);
  place();
  show();
  raise();
  timer_.start();
}

void ChannelNumberBox::commit() {
  if (digits_.isEmpty()) return;
  timer_.stop();
  const qint64 number = digits_.toLongLong();
  digits_.clear();
  hide();
  emit entered(number);
}

bool ChannelNumberBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return false;
}

void ChannelNumberBox::place() {
  setGeometry(parentWidget()->width() - kWidth - kMargin, kMargin, kWidth, kHeight);
}

}  // namespace velmaro
