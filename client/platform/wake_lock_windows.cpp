#include "platform/wake_lock.h"

#ifdef _WIN32

#include <windows.h>

namespace velmaro {
namespace {

// SetThreadExecutionState with ES_CONTINUOUS keeps its effect until the
// calling thread changes it again or ends; the UI thread lives as long as the
// process.
class ExecutionStateWakeLock final : public WakeLock {
 public:
  ExecutionStateWakeLock()
      : held_(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) !=
              0) {}
  ~ExecutionStateWakeLock() override {
    if (held_) SetThreadExecutionState(ES_CONTINUOUS);
  }
  bool held() const override { return held_; }

 private:
  bool held_;
};

}  // namespace

std::unique_ptr<WakeLock> WakeLock::acquire(const QString&, const QString&) {
  return std::make_unique<ExecutionStateWakeLock>();
}

}  // namespace velmaro

#endif
