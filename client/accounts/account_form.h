#pragma once

// The frame and the field rows that the login, sign-up and reset-password
// screens share: a narrow left column with the back button, a middle column
// that scrolls, and an empty strip of 60 pixels on the right. Fields are rows
// with a value and a pencil button that opens AddTextDialog, so the whole
// screen works with a remote control.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "kit/add_text_dialog.h"
#include "tool/server_api.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmaro {

class AppContext;
class Messages;

// The grey action buttons of these screens, red while focused, hovered or pressed.
QString greyButtonStyle(int fontPx);

class FieldRow : public QWidget {
  Q_OBJECT
 public:
  enum class Opens { withValue, empty };

  FieldRow(const Messages& texts, const QString& labelKey, TextForm form, Opens opens,
           QWidget* parent = nullptr);

  const QString& value() const { return value_; }
  void setValue(const QString& value);
  QPushButton* editButton() const { return edit_; }
  QLabel* valueLabel() const { return valueLabel_; }

 private:
  void _edit();

  const Messages& texts_;
  TextForm form_;
  Opens opens_;
  QString value_;
  QLabel* valueLabel_ = nullptr;
  QPushButton* edit_ = nullptr;
};

class AccountForm : public QWidget {
  Q_OBJECT
 public:
  QPushButton* backButton() const { return back_; }
  bool isReady() const { return ready_; }

 protected:
  explicit AccountForm(AppContext& context, QWidget* parent = nullptr);

  FieldRow* addField(const QString& labelKey, TextForm form, FieldRow::Opens opens);
  // A button of the column's full width.
  QPushButton* addWideButton(const QString& textKey);
  // A line holding only a button at its right end.
  QPushButton* addEndButton(const QString& textKey, int fontPx);
  void addColumnStretch();
  // Shows the rows once the screen's data is at hand and puts the focus on firstFocus.
  void becomeReady(QWidget* firstFocus);
  // Whether this screen is still in its navigator, so that a late answer may close it.
  bool isStillShown() const;
  void close(const QVariant& result = {});
  // What a login or sign-up answer leads to: the success toast; then, with a
  // readable user text, the user stored and the screen (if still shown)
  // closed with the record. An unreadable text stores nothing.
  static void _takeSignIn(AppContext& context, QPointer<AccountForm> screen,
                          const QString& successKey, const CallResult<QString>& result);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

  AppContext& context_;

 private:
  QPushButton* back_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  bool ready_ = false;
};

}  // namespace velmaro
