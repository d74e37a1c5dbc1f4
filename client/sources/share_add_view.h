#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "sources/play_source_rules.h"

class QLabel;
class QPushButton;

namespace velmaro {

class AppContext;

// The share-code keypad, shown as a dialog over the add screen. An accepted
// code is handed over by ChannelShareCodeEvent and closes the keypad with the
// code as its result; a click outside or Escape closes it with nothing.
class ShareAddView : public QWidget {
  Q_OBJECT
 public:
  explicit ShareAddView(AppContext& context, QWidget* parent = nullptr);

  // Shows the keypad over from's screen; nullptr when from is in no navigator.
  static ShareAddView* open(QWidget* from, AppContext& context);

  QString code() const { return input_.code(); }
  // The twelve keys, row by row: 1 2 3 / 4 5 6 / 7 8 9 / x 0 done.
  const QList<QPushButton*>& keys() const { return keys_; }
  QLabel* codeBox() const { return codeBox_; }

 private:
  void _press(const QString& label);
  void _done();

  AppContext& context_;
  ShareCodeInput input_;
  QLabel* codeBox_ = nullptr;
  QList<QPushButton*> keys_;
};

}  // namespace velmaro
