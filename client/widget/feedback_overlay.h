#pragma once

// Toasts and the busy indicator for pages:
//
//   showToast(lookupMessage("network_error"));
//   showBusy();  ...  dismissBusy();   // on every outcome
//
// These go through the AppContext's feedback() (tool/feedback.h), which the
// shell points at its window with a FeedbackOverlay; code without widgets
// calls it the same way.

#include <QPointer>
#include <QString>

#include "tool/app_context.h"
#include "tool/feedback.h"

class QWidget;

namespace velmaro {

class BusyIndicator;
class ToastOverlay;

void showToast(const QString& text);
void showBusy();
void dismissBusy();

// The toast overlay and the busy indicator of one window, the AppContext's
// Feedback for as long as it lives.
class FeedbackOverlay final : public Feedback {
 public:
  explicit FeedbackOverlay(QWidget* window);
  ~FeedbackOverlay() override;
  FeedbackOverlay(const FeedbackOverlay&) = delete;
  FeedbackOverlay& operator=(const FeedbackOverlay&) = delete;

  void showToast(const QString& text) override;
  void showBusy() override;
  void dismissBusy() override;

  ToastOverlay* toasts() const;
  BusyIndicator* busy() const;

 private:
  QPointer<BusyIndicator> busy_;
  QPointer<ToastOverlay> toasts_;
};

}  // namespace velmaro
