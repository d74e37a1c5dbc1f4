#include "tool/memory_trim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmaro {

void trimFreedMemorySoon() {
#if defined(__GLIBC__)
  // The timer belongs to the application object and goes with it.
  static QPointer<QTimer> timer;
  if (!timer) {
    if (!QCoreApplication::instance()) return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
  }
  // A zap in the middle of a run restarts the wait: trimming between two
  // zaps would only hand the next stream fresh pages to fault in.
  timer->start();
#endif
}

}  // namespace velmaro
