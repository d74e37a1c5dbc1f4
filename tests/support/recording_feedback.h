#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "context/feedback.h"

namespace velmaro::test {

// Remembers every toast and busy call the code under test makes, and passes
// each on to the window's overlay when there is one (shown), so a screen test
// sees them drawn and can read them back.
class RecordingFeedback final : public Feedback {
 public:
  explicit RecordingFeedback(Feedback* shown = nullptr) : shown_(shown) {}
  void showOn(Feedback* shown) { shown_ = shown; }

  void showToast(const QString& text) override {
    toasts << text;
    if (shown_ != nullptr) shown_->showToast(text);
  }
  void showBusy() override {
    noteBusy();
    if (shown_ != nullptr) shown_->showBusy();
  }
  void showCancellableBusy(std::function<void()> back) override {
    noteBusy();
    onBack = back;
    if (shown_ != nullptr) shown_->showCancellableBusy(std::move(back));
  }
  void dismissBusy() override {
    ++busyDismissed;
    busyVisible = false;
    if (shown_ != nullptr) shown_->dismissBusy();
  }
  // Forgets what was recorded; a busy indicator still up stays up.
  void clear() {
    toasts.clear();
    busyShown = busyDismissed = 0;
    onBack = nullptr;
  }
  // Back during a cancellable busy wait, as the window's indicator takes it:
  // the work is abandoned and the indicator goes.
  void pressBack() {
    const auto back = std::exchange(onBack, nullptr);
    if (back) back();
    ++busyDismissed;
    busyVisible = false;
  }
  // Busy calls not dismissed yet.
  int busyOpen() const { return busyShown - busyDismissed; }

  QStringList toasts;
  int busyShown = 0;
  int busyDismissed = 0;
  bool busyVisible = false;
  std::function<void()> onBack;  // of the last cancellable busy wait

 private:
  void noteBusy() {
    ++busyShown;
    busyVisible = true;
  }
  Feedback* shown_;
};

}  // namespace velmaro::test
