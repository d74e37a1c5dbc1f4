#pragma once

#include <QLabel>
#include <QTimer>

namespace velmaro {

// The number a viewer types on the player with a remote's digit keys, shown
// in a small box at the top right. The number is taken once the digits stop
// for a while, or at once on commit() (the OK key).
class ChannelNumberBox : public QLabel {
  Q_OBJECT
 public:
  // delayMs: how long after the last digit the number is taken.
  ChannelNumberBox(QWidget* parent, int delayMs);

  void addDigit(int digit);
  // Takes the number now; does nothing while no digit is pending.
  void commit();
  bool isPending() const { return !digits_.isEmpty(); }
  const QString& digits() const { return digits_; }

 signals:
  void entered(qint64 number);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QString digits_;
  QTimer timer_;
};

}  // namespace velmaro
