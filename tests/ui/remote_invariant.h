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

}  // namespace velmaro::test
