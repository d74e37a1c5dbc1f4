#pragma once

class QWidget;

namespace velmaro {

class AppNavigator;

// Shows page as the navigator's dialog, with the frame around it kept as
// large as the window and painted not at all, so the page lies over the
// picture itself; Escape is the page's own to handle. The channel menu and the
// guide are presented so.
void presentOverPicture(QWidget* page, AppNavigator* navigator);

}  // namespace velmaro
