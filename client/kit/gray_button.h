#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace velmaro {

// The grey buttons of the player's dialogs and the menu's user column: white
// 16 px text, red while focused, hovered or pressed, reachable by keys.
QPushButton* makeGrayButton(const QString& text, QWidget* parent, int width, int height);

}  // namespace velmaro
