#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmaro {

// The share code as typed on the keypad. Typing is not limited; only the
// confirmation checks the length.
class ShareCodeInput {
 public:
  static constexpr int kMinLength = 4;
  static constexpr int kMaxLength = 10;

  enum class Verdict { accepted, empty, wrongLength };

  const QString& code() const { return code_; }
  void typeDigit(QChar digit) { code_.append(digit); }
  // Removes the last character; nothing happens on an empty code.
  void erase() {
    if (!code_.isEmpty()) code_.chop(1);
  }
  Verdict verdict() const;
  // The toast of a refused code, "" for an accepted one.
  static QString messageKeyOf(Verdict verdict);

 private:
  QString code_;
};

// The share-code keypad, shown as a dialog over the add screen. An accepted
// code is handed over by ChannelShareCodeEvent and closes the keypad with the
// code as its result; a click outside or Escape closes it with nothing.
class ShareAddView : public QWidget {
  Q_OBJECT
 public:
  explicit ShareAddView(QWidget* parent = nullptr);

  // Shows the keypad over from's screen; nullptr when from is in no navigator.
  static ShareAddView* open(QWidget* from);

  QString code() const { return input_.code(); }
  // The twelve keys, row by row: 1 2 3 / 4 5 6 / 7 8 9 / x 0 done.
  const QList<QPushButton*>& keys() const { return keys_; }
  QLabel* codeBox() const { return codeBox_; }

 private:
  void _press(const QString& label);
  void _done();

  ShareCodeInput input_;
  QLabel* codeBox_ = nullptr;
  QList<QPushButton*> keys_;
};

}  // namespace velmaro
