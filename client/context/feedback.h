#pragma once

#include <QString>
#include <functional>

namespace velmaro {

// How code without widgets (server calls, downloads) tells the user about its
// work: the toast and the busy indicator of the window, reached through the
// AppContext. Until the shell sets its own, nothing is shown.
class Feedback {
 public:
  virtual ~Feedback() = default;
  virtual void showToast(const QString& text) = 0;
  // Showing the busy indicator while it is shown replaces the one shown.
  virtual void showBusy() = 0;
  virtual void dismissBusy() = 0;
  // A busy wait that the user may end with Back: the indicator goes, and
  // onBack abandons the work (it must leave the screen as it was).
  virtual void showCancellableBusy(std::function<void()> onBack) {
    static_cast<void>(onBack);
    showBusy();
  }
};

}  // namespace velmaro
