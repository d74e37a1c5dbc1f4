#pragma once

// Pieces the play-source screens share: their colours and button kinds, the
// title bar with the back button and the name row with its edit button.

#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace velmaro {

class Messages;

// Dark page background, grey buttons with white text, white text buttons and
// icon buttons; each drawn red while focused, hovered or pressed.
void styleSourcePage(QWidget* page);

QPushButton* makeGreyButton(const QString& text, QWidget* parent);
QPushButton* makeTextButton(const QString& text, QWidget* parent);
QPushButton* makeIconButton(const QString& glyph, QWidget* parent);

// A row with the back arrow and title.
QWidget* makeTitleBar(QWidget* parent, const QString& title, std::function<void()> onBack,
                      QPushButton** backButton = nullptr);

// "Name ........ value [pencil]" with a thin line under it.
class NameRow {
 public:
  NameRow(const Messages& texts, QWidget* parent);
  QWidget* widget() const { return row_; }
  QPushButton* editButton() const { return edit_; }
  // Shows name, or the grey placeholder while name is empty.
  void show(const QString& name);
  QString shownText() const;

 private:
  const Messages& texts_;
  QWidget* row_ = nullptr;
  QLabel* value_ = nullptr;
  QPushButton* edit_ = nullptr;
};

}  // namespace velmaro
