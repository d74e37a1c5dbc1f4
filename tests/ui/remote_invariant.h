#pragma once

// The remote control's promise, checked after a key: the window always has a
// visible control that shows it has the focus, so the next key goes somewhere
// the user can see. The exceptions are screens that take their keys
// themselves: the player, and the channel menu with its focus area marked.

#include <QString>

namespace velmaro {
class AppNavigator;
}

namespace velmaro::test {

// What breaks the promise now, or an empty text when it holds. Call it once
// the navigator's page transition has ended.
QString remoteInvariantBroken(const AppNavigator& navigator);

// Back out of the channel menu: of the Back and Escape keys pressed in a row
// while the menu is on top, the second at the latest gives the player the
// focus again (the first may only bring the keys back to the playing row).
class MenuBackWatch {
 public:
  // Before key is sent, with the navigator as it stands.
  void beforeKey(const AppNavigator& navigator, int key);
  // Once what the key started has settled: what breaks the promise, or "".
  QString afterKey(const AppNavigator& navigator);
  // Backs pressed with the menu on top, and how many of them closed it.
  int backsInMenu() const { return backsInMenu_; }
  int closes() const { return closes_; }

 private:
  int inARow_ = 0;
  int backsInMenu_ = 0;
  int closes_ = 0;
};

}  // namespace velmaro::test
