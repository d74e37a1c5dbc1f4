#pragma once

#include <QString>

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
};

}  // namespace velmaro
