/*
 * Keeps a transparent overlay the size of its window and shows short labels on it, each fading in,
 * pausing and fading out. Each label owns its opacity effect and animation group. When the group
 * finishes, the label is removed from the list and deleted, and the remaining labels are laid out
 * again as a vertically centred stack. The overlay follows the window's resizes and raises itself
 * when children are added, so toasts stay on top.
 */
#include "kit/toast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <algorithm>

namespace velmaro {
namespace {

constexpr int kOuterMargin = 50;
constexpr int kSpacing = 8;

}  // namespace

ToastOverlay::ToastOverlay(QWidget* window) : QWidget(window) {
  // Mouse input reaches the widgets under the overlay.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(window->rect());
  window->installEventFilter(this);
  // Qualified, because show(QString) hides QWidget::show.
  QWidget::show();
  raise();
}

void ToastOverlay::show(const QString& text) {
  auto* toast = new QLabel(text, this);
  toast->setObjectName(QStringLiteral("toast"));
  toast->setAlignment(Qt::AlignCenter);
  toast->setWordWrap(true);
  toast->setFocusPolicy(Qt::NoFocus);
  toast->setStyleSheet(QStringLiteral(
      "QLabel#toast { background: rgba(0, 0, 0, 222); color: white; border-radius: 10px;"
      " padding: 4px 8px; font-size: 15px; font-weight: normal; }"));

  auto* opacity = new QGraphicsOpacityEffect(toast);
  // The label starts invisible, so it does not flash before the fade-in begins.
  opacity->setOpacity(0.0);
  toast->setGraphicsEffect(opacity);

  // Parented to the label, so deleting the label also deletes its running animations.
  auto* life = new QSequentialAnimationGroup(toast);
  auto* fadeIn = new QPropertyAnimation(opacity, "opacity");
  fadeIn->setDuration(kFadeMs);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  fadeIn->setEasingCurve(QEasingCurve::InQuad);
  life->addAnimation(fadeIn);
  life->addPause(kShowMs);
  auto* fadeOut = new QPropertyAnimation(opacity, "opacity");
  fadeOut->setDuration(kFadeMs);
  fadeOut->setStartValue(1.0);
  fadeOut->setEndValue(0.0);
  fadeOut->setEasingCurve(QEasingCurve::InQuad);
  life->addAnimation(fadeOut);
  // Runs 250 + 2300 + 250 = 2800 ms after start.
  connect(life, &QAbstractAnimation::finished, this, [this, toast] { remove(toast); });

  toasts_.append(toast);
  toast->show();
  relayout();
  raise();
  life->start();
}

QList<QLabel*> ToastOverlay::toasts() const {
  QList<QLabel*> showing;
  for (const auto& t : toasts_) {
    if (t) showing.append(t);
  }
  return showing;
}

void ToastOverlay::remove(QLabel* toast) {
  toasts_.removeAll(toast);
  // Deferred, because this runs inside the finished signal of an animation that the label owns.
  toast->deleteLater();
  relayout();
}

void ToastOverlay::relayout() {
  const QList<QLabel*> showing = toasts();
  const int maxWidth = std::max(0, width() - 2 * kOuterMargin);
  int total = 0;
  QList<QSize> sizes;
  for (QLabel* t : showing) {
    t->setMaximumWidth(maxWidth);
    const int w = std::min(t->sizeHint().width(), maxWidth);
    // With word wrap, the height depends on the width; heightForWidth gives -1 when the label has
    // no such height, and the size hint is used then.
    const QSize size(w, t->heightForWidth(w) > 0 ? t->heightForWidth(w) : t->sizeHint().height());
    sizes.append(size);
    total += size.height();
  }
  total += kSpacing * std::max<qsizetype>(0, showing.size() - 1);
  // Example: window height 720, toasts of 40 and 60 give total 40 + 60 + 8 = 108. The first starts
  // at y = 306 and the second at 354.
  int y = (height() - total) / 2;
  for (qsizetype i = 0; i < showing.size(); ++i) {
    const QSize s = sizes[i];
    showing[i]->setGeometry((width() - s.width()) / 2, y, s.width(), s.height());
    y += s.height() + kSpacing;
  }
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      relayout();
    } else if (event->type() == QEvent::ChildAdded) {
      raise();
    }
  }
  return false;
}

}  // namespace velmaro
