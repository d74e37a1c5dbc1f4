/*
 * Shows a page as the navigator's dialog over the picture and ties a helper object to it. The
 * helper watches the page's parent panel and that panel's parent barrier. It keeps the panel sized
 * to the barrier's rect and swallows the barrier's paints. Because the helper is a child of the
 * page, it goes away with the page.
 */
#include "player/overlay_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "kit/app_navigator.h"

namespace velmaro {
namespace {

class OverlayFrame : public QObject {
 public:
  OverlayFrame(QWidget* page, QWidget* panel, QWidget* barrier)
      : QObject(page), panel_(panel), barrier_(barrier) {
    panel->setStyleSheet(QStringLiteral("background: transparent;"));
    panel->installEventFilter(this);
    barrier->installEventFilter(this);
    fit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Swallowing Paint leaves the barrier undrawn, so the picture beneath it stays visible.
    if (watched == barrier_ && event->type() == QEvent::Paint) return true;
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && !fitting_)
      QTimer::singleShot(0, this, [this] { fit(); });
    return false;
  }

 private:
  void fit() {
    if (!panel_ || !barrier_) return;
    fitting_ = true;
    panel_->setGeometry(barrier_->rect());
    fitting_ = false;
  }
  // QPointer turns null once either widget is destroyed, and fit() then does nothing.
  QPointer<QWidget> panel_, barrier_;
  bool fitting_ = false;
};

}  // namespace

void presentOverPicture(QWidget* page, AppNavigator* navigator) {
  AppNavigator::setRefusesEscape(page, true);
  navigator->showDialog(page, {.dismissOnOutsideClick = false, .refuseEscape = true});
  QWidget* panel = page->parentWidget();
  QWidget* barrier = panel ? panel->parentWidget() : nullptr;
  if (panel && barrier) new OverlayFrame(page, panel, barrier);
}

}  // namespace velmaro
