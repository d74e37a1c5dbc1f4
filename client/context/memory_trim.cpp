#include "context/memory_trim.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmaro {

MemoryTrim::MemoryTrim() = default;
MemoryTrim::~MemoryTrim() = default;

void MemoryTrim::soon() {
#if defined(__GLIBC__)
  // Made on first use, on the thread of the event loop that runs it.
  if (!timer_) {
    if (!QCoreApplication::instance()) return;
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setInterval(1000);
    QObject::connect(timer_.get(), &QTimer::timeout, [] { malloc_trim(0); });
  }
  // A zap in the middle of a run restarts the wait: trimming between two
  // zaps would only hand the next stream fresh pages to fault in.
  timer_->start();
#endif
}

}  // namespace velmaro
