/*
 * Makes one window's busy indicator and toast overlay the app context's feedback, and routes the
 * free showToast, showBusy and dismissBusy through whichever feedback is current.
 */
#include "widget/feedback_overlay.h"

#include "tool/app_context.h"
#include "widget/busy_indicator.h"
#include "widget/toast.h"

namespace velmaro {

void showToast(const QString& text) { AppContext::current().feedback().showToast(text); }
void showBusy() { AppContext::current().feedback().showBusy(); }
void dismissBusy() { AppContext::current().feedback().dismissBusy(); }

FeedbackOverlay::FeedbackOverlay(QWidget* window)
    : busy_(new BusyIndicator(window)), toasts_(new ToastOverlay(window)) {
  // The overlay built last becomes the current feedback.
  AppContext::current().setFeedback(this);
}

FeedbackOverlay::~FeedbackOverlay() {
  AppContext& context = AppContext::current();
  // It unregisters only if no newer overlay has taken its place.
  if (&context.feedback() == this) context.setFeedback(nullptr);
}

ToastOverlay* FeedbackOverlay::toasts() const { return toasts_; }
BusyIndicator* FeedbackOverlay::busy() const { return busy_; }

void FeedbackOverlay::showToast(const QString& text) {
  // The QPointer goes null once the widget is deleted, and calls after that do nothing.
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
