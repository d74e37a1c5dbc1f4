#pragma once

// Toasts and the busy indicator for pages:
//
//   context.feedback().showToast(context.messages().lookup("network_error"));
//   context.feedback().showBusy();  ...  dismissBusy();   // on every outcome
//
// These go through the AppContext's feedback() (context/feedback.h), which the
// shell points at its window with a FeedbackOverlay; code without widgets
// calls it the same way.

#include <QPointer>
#include <QString>

#include "context/app_context.h"
#include "context/feedback.h"

class QWidget;

namespace velmaro {

class BusyIndicator;
class ToastOverlay;

// The toast overlay and the busy indicator of one window, app's Feedback for
// as long as it lives.
class FeedbackOverlay final : public Feedback {
 public:
  FeedbackOverlay(QWidget* window, AppContext& app);
  ~FeedbackOverlay() override;
  FeedbackOverlay(const FeedbackOverlay&) = delete;
  FeedbackOverlay& operator=(const FeedbackOverlay&) = delete;

  void showToast(const QString& text) override;
  void showBusy() override;
  void showCancellableBusy(std::function<void()> onBack) override;
  void dismissBusy() override;

  ToastOverlay* toasts() const;
  BusyIndicator* busy() const;

 private:
  AppContext& app_;
  QPointer<BusyIndicator> busy_;
  QPointer<ToastOverlay> toasts_;
};

}  // namespace velmaro
