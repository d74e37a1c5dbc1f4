#pragma once

// The one place where text is typed. A page opens it from a row's edit button:
//
//   AddTextDialog::open(this, context_.messages(), current, TextForm::plain,
//                       [this](std::optional<QString> text) {
//                         if (text && !text->isEmpty()) email_ = *text;
//                       });
//
// The handler gets the trimmed text on Done or Enter, and nothing on Escape or
// a click outside. It does not run when the calling page is gone by then.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace velmaro {

class Messages;

enum class TextForm {
  plain,   // the characters typed are shown
  hiding,  // every character is drawn as the same mask, for passwords
};

class AddTextDialog : public QWidget {
  Q_OBJECT
 public:
  explicit AddTextDialog(const Messages& texts, const QString& text = {},
                         TextForm form = TextForm::plain, QWidget* parent = nullptr);

  using DoneHandler = std::function<void(std::optional<QString> text)>;
  // Shows a dialog over from's screen; returns it (owned by the navigator),
  // or nullptr when from is in no navigator.
  static AddTextDialog* open(QWidget* from, const Messages& texts, const QString& text,
                             TextForm form, DoneHandler onDone);

  QLineEdit* field() const { return field_; }
  QPushButton* doneButton() const { return done_; }

 private:
  void _submit();

  QLineEdit* field_ = nullptr;
  QPushButton* done_ = nullptr;
};

}  // namespace velmaro
