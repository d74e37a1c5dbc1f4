#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace velmaro {

class Messages;

// One row of the settings screen: its title as a text button on the left, a
// forward arrow on the right and a light line underneath. The title button
// takes the focus and runs the row's action.
class SettingCell : public QWidget {
  Q_OBJECT
 public:
  SettingCell(const Messages& texts, const QString& titleKey, std::function<void()> action,
              QWidget* parent = nullptr);

  QPushButton* titleButton() const { return title_; }

 private:
  QPushButton* title_ = nullptr;
};

// The text buttons of the settings and about screens: white text without a
// box, red while focused, hovered or pressed.
QString textButtonStyle(int fontPx);

}  // namespace velmaro
