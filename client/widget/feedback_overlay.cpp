#include "widget/feedback_overlay.h"

#include "widget/busy_indicator.h"
#include "widget/toast.h"

namespace velmaro {

void showToast(const QString& text) { Feedback::instance().showToast(text); }
void showBusy() { Feedback::instance().showBusy(); }
void dismissBusy() { Feedback::instance().dismissBusy(); }

FeedbackOverlay::FeedbackOverlay(QWidget* window)
    : busy_(new BusyIndicator(window)), toasts_(new ToastOverlay(window)) {
  Feedback::install(this);
}

FeedbackOverlay::~FeedbackOverlay() {
  if (&Feedback::instance() == this) Feedback::install(nullptr);
}

ToastOverlay* FeedbackOverlay::toasts() const { return toasts_; }
BusyIndicator* FeedbackOverlay::busy() const { return busy_; }

void FeedbackOverlay::showToast(const QString& text) {
  if (toasts_) toasts_->show(text);
}

void FeedbackOverlay::showBusy() {
  if (!busy_) return;
  busy_->showBusy();
  // The toast overlay is wrapped around everything, the busy indicator included.
  if (toasts_) toasts_->raise();
}

void FeedbackOverlay::dismissBusy() {
  if (busy_) busy_->dismissBusy();
}

}  // namespace velmaro
