/*
 * Draws a dimmed window with a spinning arc and holds keyboard input while shown. A looping
 * animation repaints the spinner, and a filter on the window keeps the indicator covering it after
 * a resize. While shown, an application-wide filter consumes the key events aimed at other widgets
 * of this window, and the indicator's own key handlers accept theirs. Escape or Back dismisses it
 * and then runs the stored action, if one was set. On dismissal, focus goes back to the widget
 * that had it before.
 */
#include "kit/busy_indicator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "kit/sq_color.h"

namespace velmaro {
namespace {

constexpr int kSpinnerSize = 48;
constexpr int kTurnMs = 1000;

}  // namespace

BusyIndicator::BusyIndicator(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("busyIndicator"));
  setFocusPolicy(Qt::StrongFocus);
  setGeometry(window->rect());
  window->installEventFilter(this);
  spin_ = new QVariantAnimation(this);
  spin_->setStartValue(0);
  spin_->setEndValue(360);
  spin_->setDuration(kTurnMs);
  // A loop count of -1 repeats without end, so the value runs 0 to 360 once every kTurnMs and each
  // change repaints.
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  hide();
}

void BusyIndicator::showBusy() {
  // Dismissing first removes the earlier application filter and hands focus back, so the focus
  // read below is the page's widget rather than this indicator.
  if (isVisible()) dismissBusy();
  onBack_ = nullptr;
  ++shownCount_;
  QWidget* focus = QApplication::focusWidget();
  // Only a widget inside this window is remembered; anything else leaves focusBefore_ null, and
  // dismissal then falls back to the window.
  focusBefore_ =
      (focus != nullptr && focus != this && window()->isAncestorOf(focus)) ? focus : nullptr;
  setGeometry(parentWidget()->rect());
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  // Filters installed later run first, so this one sees keys before the
  // remote-control kit and before any page.
  qApp->installEventFilter(this);
  spin_->start();
}

void BusyIndicator::setOnBack(std::function<void()> onBack) {
  if (isVisible()) onBack_ = std::move(onBack);
}

void BusyIndicator::dismissBusy() {
  onBack_ = nullptr;
  if (!isVisible()) return;
  spin_->stop();
  qApp->removeEventFilter(this);
  const bool hadFocus = hasFocus();
  hide();
  // Focus is handed back only if the indicator still held it, so focus that moved elsewhere
  // meanwhile is left where it is.
  if (!hadFocus) return;
  if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  } else {
    window()->setFocus(Qt::OtherFocusReason);
  }
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 0x30));
  // A 96 × 96 box (twice kSpinnerSize) centred in the widget.
  const QRectF box(width() / 2.0 - kSpinnerSize, height() / 2.0 - kSpinnerSize, 2 * kSpinnerSize,
                   2 * kSpinnerSize);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 0xC0));
  p.drawRoundedRect(box, 10, 10);
  QPen arc(Qt::white, 4, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  p.setBrush(Qt::NoBrush);
  const QRectF ring = box.adjusted(24, 24, -24, -24);
  const int start = spin_->currentValue().toInt();
  // Inset by 24 on each side, the ring is a 48 px circle. Angles are in sixteenths of a degree,
  // and the negated start turns the 270° arc clockwise as the value grows.
  p.drawArc(ring, -start * 16, 270 * 16);
}

// Keys end here while busy, so nothing below acts on them.
void BusyIndicator::keyPressEvent(QKeyEvent* event) {
  takeBack(event);
  event->accept();
}

bool BusyIndicator::takeBack(QKeyEvent* event) {
  // Releases, shortcut overrides and presses while no action is set do nothing here; the callers
  // still consume them.
  if (event->type() != QEvent::KeyPress || !onBack_) return false;
  if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Back) return false;
  // The action may show another wait; it must find this one gone.
  const std::function<void()> onBack = std::move(onBack_);
  dismissBusy();
  onBack();
  return true;
}
void BusyIndicator::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
// Returning true without moving focus keeps Tab and Backtab on the indicator.
bool BusyIndicator::focusNextPrevChild(bool) { return true; }

bool BusyIndicator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    // Returning false lets the window handle its own resize as usual.
    return false;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      break;
    default:
      return false;
  }
  auto* target = qobject_cast<QWidget*>(watched);
  // Events for the indicator itself reach keyPressEvent instead, so takeBack runs once per press.
  if (!isVisible() || target == nullptr || target == this || target->window() != window()) {
    return false;
  }
  takeBack(static_cast<QKeyEvent*>(event));
  return true;
}

}  // namespace velmaro
