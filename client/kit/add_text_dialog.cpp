/*
 * A one-line text field with a Done button. open places it in the navigator as a dialog, and Done
 * or Enter finishes it with the field's trimmed text. The navigator's result reaches onDone as a
 * string, or as nullopt when the dialog ends without one.
 */
#include "kit/add_text_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "i18n/message.h"
#include "kit/app_navigator.h"

namespace velmaro {
namespace {

constexpr int kMinimumWidth = 480;
constexpr int kFieldHeight = 48;

}  // namespace

AddTextDialog::AddTextDialog(const Messages& texts, const QString& text, TextForm form,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("addTextDialog"));
  setMinimumWidth(kMinimumWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 0, 24, 3);

  field_ = new QLineEdit(text, this);
  field_->setObjectName(QStringLiteral("field"));
  field_->setFixedHeight(kFieldHeight);
  // The hiding form masks every character, for passwords.
  if (form == TextForm::hiding) {
    field_->setEchoMode(QLineEdit::Password);
    // Some platform styles draw the last typed character for a moment; never here.
    field_->setStyleSheet(QStringLiteral("lineedit-password-mask-delay: 0;"));
  }
  row->addWidget(field_, 1);

  done_ = new QPushButton(texts.lookup("done"), this);
  done_->setObjectName(QStringLiteral("done"));
  done_->setFlat(true);
  row->addWidget(done_);

  connect(done_, &QPushButton::clicked, this, &AddTextDialog::_submit);
  connect(field_, &QLineEdit::returnPressed, this, &AddTextDialog::_submit);
  // Focus given to the dialog goes to the field.
  setFocusProxy(field_);
}

AddTextDialog* AddTextDialog::open(QWidget* from, const Messages& texts, const QString& text,
                                   TextForm form, DoneHandler onDone) {
  AppNavigator* nav = AppNavigator::of(from);
  if (nav == nullptr) return nullptr;
  auto* dialog = new AddTextDialog(texts, text, form);
  // A click outside or Escape ends the dialog with no result.
  nav->showDialog(dialog, DialogOptions{.dismissOnOutsideClick = true, .refuseEscape = false},
                  [onDone = std::move(onDone)](const QVariant& result) {
                    if (!onDone) return;
                    // Only a result from _submit is valid; one that ends with no result reaches
                    // the handler as nullopt.
                    if (result.isValid()) {
                      onDone(result.toString());
                    } else {
                      onDone(std::nullopt);
                    }
                  });
  // Focus is set after the dialog is in the stack, so typing goes straight to the field.
  dialog->field_->setFocus(Qt::OtherFocusReason);
  return dialog;
}

void AddTextDialog::_submit() {
  // Trimmed, so a name of spaces only arrives as an empty string. Outside a navigator the press
  // does nothing.
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, field_->text().trimmed());
}

}  // namespace velmaro
