#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmaro::test {

// How long a test waits for something that must happen. A met condition ends
// the wait at once, so the bound costs nothing when all is well; it is set far
// beyond what a loaded, sanitized machine needs, because a wait that runs out
// under load reports a fault that is not there.
inline constexpr int kPatienceMs = 60'000;

// Polls condition until it holds or timeoutMs pass; for what other processes
// and threads do. Code that needs this thread's Qt event loop to make progress
// waits with waitFor() of support/qt_wait.h instead.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmaro::test
