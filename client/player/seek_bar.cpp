/*
 * Draws a rounded overlay panel holding a play or pause sign, a title, an aired line, the time
 * text and a progress track. Each setter clamps or stores its value and asks for a repaint. The
 * widget filters its stage's events and re-places itself on every resize: at the bottom, spanning
 * the width less the margins. It starts hidden and lets mouse events pass through.
 */
#include "player/seek_bar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "kit/sq_color.h"

namespace velmaro {

namespace {

// Pixel sizes: the side margin, the gap above the stage's bottom, the track height and the knob
// diameter.
constexpr int kMargin = 40;
constexpr int kBottomGap = 20;
constexpr int kTrackHeight = 6;
constexpr int kKnob = 14;

// Negative seconds count as 0, and fractions are truncated. Example: 3725 s with hours gives
// "1:02:05"; 125 s without hours gives "2:05". In that form the minutes are unpadded and may
// exceed 59.
QString clockText(double seconds, bool hours) {
  const int whole = static_cast<int>(std::max(0.0, seconds));
  const QString minutesAndSeconds =
      QStringLiteral("%1:%2")
          .arg(hours ? (whole / 60) % 60 : whole / 60, hours ? 2 : 1, 10, QLatin1Char('0'))
          .arg(whole % 60, 2, 10, QLatin1Char('0'));
  return hours ? QStringLiteral("%1:%2").arg(whole / 3600).arg(minutesAndSeconds)
               : minutesAndSeconds;
}

void setPixelFont(QPainter& p, int pixels, bool bold = false) {
  QFont font = p.font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  p.setFont(font);
}

}  // namespace

SeekBar::SeekBar(QWidget* stage) : QWidget(stage) {
  setObjectName(QStringLiteral("seekBar"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  stage->installEventFilter(this);
  hide();
  place();
}

void SeekBar::setProgramme(const QString& title, const QString& aired) {
  title_ = title;
  aired_ = aired;
  update();
}

void SeekBar::setPosition(double position, double length) {
  position_ = std::max(0.0, position);
  length_ = std::max(0.0, length);
  update();
}

void SeekBar::setPaused(bool paused) {
  paused_ = paused;
  update();
}

QString SeekBar::timesText() const {
  // Both halves share one format, chosen by the larger value. Example: position 50 and length 4000
  // give "0:00:50 / 1:06:40".
  const bool hours = length_ >= 3600 || position_ >= 3600;
  return clockText(position_, hours) + QStringLiteral(" / ") + clockText(length_, hours);
}

bool SeekBar::eventFilter(QObject* watched, QEvent* event) {
  // Only the stage's resizes matter. The event still passes on, so the stage handles it as usual.
  if (watched == parent() && event->type() == QEvent::Resize) place();
  return false;
}

void SeekBar::place() {
  const QWidget* stage = parentWidget();
  // Example: a 1920×1080 stage places the bar at (40, 964), sized 1840×96, since 1080 − 20 − 96 =
  // 964.
  const int width = std::max(0, stage->width() - 2 * kMargin);
  setGeometry(kMargin, stage->height() - kBottomGap - kHeight, width, kHeight);
  // Raised so the bar stays above siblings the stage stacks later.
  raise();
}

void SeekBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(panel, QColor::fromRgba(SQColor::overlay));

  // The sign says what OK does next, as a remote's play key shows it.
  const QRect sign(20, 16, 28, 28);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (paused_) {
    QPolygon triangle;
    triangle << QPoint(sign.left() + 4, sign.top()) << QPoint(sign.right(), sign.center().y())
             << QPoint(sign.left() + 4, sign.bottom());
    p.drawPolygon(triangle);
  } else {
    p.drawRect(sign.left() + 4, sign.top(), 7, sign.height());
    p.drawRect(sign.right() - 10, sign.top(), 7, sign.height());
  }

  const QString times = timesText();
  setPixelFont(p, 18);
  // With the 28 px sign ending at x 47, the title starts at 63. The title's width is whatever
  // remains after the times column and 40 px of spacing.
  const int timesWidth = p.fontMetrics().horizontalAdvance(times) + 4;
  const int textLeft = sign.right() + 16;
  const int textWidth = width() - textLeft - timesWidth - 40;
  p.setPen(Qt::white);
  p.drawText(QRect(width() - 20 - timesWidth, 12, timesWidth, 24),
             Qt::AlignRight | Qt::AlignVCenter, times);
  setPixelFont(p, 20, true);
  p.drawText(QRect(textLeft, 8, textWidth, 26), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(title_, Qt::ElideRight, textWidth));
  setPixelFont(p, 14);
  p.setPen(QColor::fromRgba(SQColor::overlayText));
  p.drawText(QRect(textLeft, 36, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(aired_, Qt::ElideRight, textWidth));

  const QRect track(20, height() - 24, width() - 40, kTrackHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(SQColor::color(SQColor::gray));
  p.drawRoundedRect(track, 3, 3);
  // Example: position 30 and length 120 give a share of 0.25. On a 1840 px bar the track is 1800
  // px wide, so 450 px are painted red.
  const double share = length_ > 0 ? std::clamp(position_ / length_, 0.0, 1.0) : 0.0;
  const int played = static_cast<int>(track.width() * share);
  p.setBrush(Qt::red);
  p.drawRoundedRect(QRect(track.left(), track.top(), played, track.height()), 3, 3);
  // The 14 px knob is centred on the end of the played part, so at 0 it overhangs the track's left
  // edge.
  p.drawEllipse(QPoint(track.left() + played, track.center().y()), kKnob / 2, kKnob / 2);
}

}  // namespace velmaro
