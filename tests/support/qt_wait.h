#pragma once

#include <QTest>
#include <functional>

#include "support/wait.h"

namespace velmaro::test {

// Runs this thread's event loop until condition holds or timeoutMs pass.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace velmaro::test
