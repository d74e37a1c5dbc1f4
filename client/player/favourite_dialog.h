#pragma once

#include <functional>

namespace velmaro {

class AppNavigator;
class Messages;

// The small dialog a long press of OK (or the context-menu key) opens on a
// channel: "Add to favourites" or "Remove from favourites", and cancel to go
// back, as do Back and Escape. done runs once it closes, with whether the
// user asked for the change.
void openFavouriteDialog(AppNavigator* navigator, const Messages& texts, bool isFavourite,
                         std::function<void(bool change)> done);

}  // namespace velmaro
