#pragma once

#include <QString>
#include <QVariant>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velmaro {

// The white box of the player's small dialogs: a fixed width, 20 px margins
// and its parts one under the other. A dialog adds its texts and buttons and
// hands widget() to AppNavigator::showDialog, which then owns it.
class DialogBox {
 public:
  explicit DialogBox(const QString& objectName, int width = 300, int spacing = 20);

  QWidget* widget() const { return box_; }
  // Black 16 px text, wrapped; a channel's or programme's name is never read
  // as markup.
  QLabel* addText(const QString& text);
  // A grey 260×40 button, centred, that closes the box with result (an
  // invalid result reads as a dialog left without a choice).
  QPushButton* addButton(const QString& text, const QString& objectName,
                         const QVariant& result = {});

 private:
  QWidget* box_;
  QVBoxLayout* layout_;
};

}  // namespace velmaro
