/*
 * Starts Xvfb with -displayfd on a pipe, reads the display number it writes there, and keeps its
 * pid for stop(); a failed start leaves pid_ at -1 and the name empty.
 */
#include "xvfb_display.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace velmaro::test {

std::string XvfbDisplay::keymapFolder() { return VELMARO_TEST_XKB_DIR; }

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  chmod(runtime_.path().c_str(), 0700);
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) return;
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-r", "-screen", "0", screen,
                "-nolisten", "tcp", "-noreset", "-xkbdir", keymapFolder()});
  // The write end is closed here, so the read below ends at end of file once Xvfb closes its copy
  // or exits.
  close(fds[1]);
  // Xvfb writes the number once it listens; an Xvfb that fails closes the pipe.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    // Ends a started Xvfb that named no display, so running() reports false.
    stop();
    return;
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() { stop(); }

void XvfbDisplay::stop() {
  terminate(pid_);
  pid_ = -1;
}

void XvfbDisplay::exportEnvironment() const {
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
}

}  // namespace velmaro::test
