/*
 * Creates the fixed-size grey dialog button, which turns red while focused, hovered or pressed.
 */
#include "kit/gray_button.h"

#include <QPushButton>

#include "kit/sq_color.h"

namespace velmaro {

QPushButton* makeGrayButton(const QString& text, QWidget* parent, int width, int height) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(width, height);
  // Strong focus lets Tab and clicks focus the button, which the :focus rule shows.
  button->setFocusPolicy(Qt::StrongFocus);
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton { background: %1; color: white; border: none; outline: none; font-size: "
          "16px; }"
          "QPushButton:focus, QPushButton:hover, QPushButton:pressed { background: red; }")
          .arg(SQColor::css(SQColor::gray)));
  return button;
}

}  // namespace velmaro
