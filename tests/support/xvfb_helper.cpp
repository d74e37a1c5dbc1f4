// velmaro-test-xvfb [WIDTHxHEIGHTxDEPTH]: a test display for scripts, started
// as the C++ tests start theirs (xvfb_display.h). Prints the display's name
// (":<number>") once it accepts clients, then holds it until SIGTERM, SIGINT
// or SIGHUP, and ends it. Exits 1 when Xvfb does not start.
#include <signal.h>

#include <cstdio>

#include "support/xvfb_display.h"

int main(int argc, char** argv) {
  // Blocked before Xvfb starts so that an early SIGTERM still ends it.
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, s);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  velmaro::test::XvfbDisplay display(argc > 1 ? argv[1] : velmaro::test::XvfbDisplay::kScreen);
  if (!display.running()) {
    std::fprintf(stderr, "velmaro-test-xvfb: Xvfb did not start\n");
    return 1;
  }
  std::printf("%s\n", display.name().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
