#pragma once

#include <sys/types.h>

#include <string>

#include "support/process.h"

namespace velmaro::test {

// A private X server for tests that draw real windows with Mesa's software GL
// or send real key events. Xvfb picks a free display number itself
// (-displayfd) and names it once it accepts clients, so two tests never race
// for a number and nothing polls for a socket. -r: held keys never
// auto-repeat. The keymap is the build tree's (see keymapFolder()). The
// journey scripts start theirs the same way, through velmaro-test-xvfb.
class XvfbDisplay {
 public:
  static constexpr char kScreen[] = "1920x1200x24";
  // screen: WIDTHxHEIGHTxDEPTH of the one screen.
  explicit XvfbDisplay(const std::string& screen = kScreen);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return pid_ > 0; }
  // ":<number>"
  const std::string& name() const { return name_; }
  // A private runtime folder (mode 0700) for the programs shown on it.
  const std::string& runtimeDir() const { return runtime_.path(); }
  // Points DISPLAY, QT_QPA_PLATFORM and XDG_RUNTIME_DIR of this process (and
  // of every process it starts) at the server.
  void exportEnvironment() const;
  // Ends the server now (the destructor does it otherwise).
  void stop();

  // The stock X keymap with the key F13 giving XF86Select, made once at
  // configure time. The stock keymap has no key for XF86Select, so xdotool
  // binds a spare key code for each press and takes it back at once; Qt
  // reloads its keymap only on the MappingNotify that follows, reads the press
  // or the release with the old map and gets key 0: the key is lost now and
  // then. A remote's keymap holds the key for good.
  static std::string keymapFolder();

 private:
  TempDir runtime_;
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace velmaro::test
