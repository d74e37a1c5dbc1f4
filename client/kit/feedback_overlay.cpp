/*
 * Binds one window's toast overlay and busy indicator to the app context as its feedback, and
 * clears that binding when destroyed.
 */
#include "kit/feedback_overlay.h"

#include "context/app_context.h"
#include "kit/busy_indicator.h"
#include "kit/toast.h"

namespace velmaro {

FeedbackOverlay::FeedbackOverlay(QWidget* window, AppContext& app)
    : app_(app), busy_(new BusyIndicator(window)), toasts_(new ToastOverlay(window)) {
  app_.setFeedback(this);
}

FeedbackOverlay::~FeedbackOverlay() {
  // Clears the binding only if it still points here, so a feedback set later is not undone.
  if (&app_.feedback() == this) app_.setFeedback(nullptr);
}

ToastOverlay* FeedbackOverlay::toasts() const { return toasts_; }
BusyIndicator* FeedbackOverlay::busy() const { return busy_; }

void FeedbackOverlay::showToast(const QString& text) {
  if (toasts_) toasts_->show(text);
}

void FeedbackOverlay::showBusy() {
  // The QPointers turn null once the window deletes its widgets, and calls then do nothing.
  if (!busy_) return;
  busy_->showBusy();
  // The toast overlay is wrapped around everything, the busy indicator included.
  if (toasts_) toasts_->raise();
}

void FeedbackOverlay::showCancellableBusy(std::function<void()> onBack) {
  showBusy();
  if (busy_) busy_->setOnBack(std::move(onBack));
}

void FeedbackOverlay::dismissBusy() {
  if (busy_) busy_->dismissBusy();
}

}  // namespace velmaro
