#pragma once

#include <QString>
#include <memory>

namespace velmaro {

// Keeps the display and the system awake while it lives. The application
// takes one at start and keeps it for the life of the process.
class WakeLock {
 public:
  virtual ~WakeLock() = default;
  // Whether the platform has granted it. Where the platform has no such
  // service the lock silently does nothing.
  virtual bool held() const = 0;

  // The platform's lock: the freedesktop ScreenSaver service on the session
  // bus on Linux, SetThreadExecutionState on Windows.
  static std::unique_ptr<WakeLock> acquire(const QString& appName, const QString& reason);
};

}  // namespace velmaro
