/*
 * Hands out the installed Feedback, or a static one that ignores every toast and busy call while
 * none is installed or after install(nullptr).
 */
#include "tool/feedback.h"

namespace velmaro {
namespace {

class SilentFeedback final : public Feedback {
 public:
  void showToast(const QString&) override {}
  void showBusy() override {}
  void dismissBusy() override {}
};

Feedback* g_installed = nullptr;

}  // namespace

Feedback& Feedback::instance() {
  static SilentFeedback silent;
  return g_installed != nullptr ? *g_installed : silent;
}

void Feedback::install(Feedback* feedback) { g_installed = feedback; }

}  // namespace velmaro
