#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace velmaro {

// Short texts over the whole window. Each toast stays 2.3 s and fades in and
// out over 250 ms; a new toast never removes one that is still showing, so
// toasts shown close together stand one above the other, the group centred.
// Pages do not use this class directly: they call showToast() from
// kit/feedback_overlay.h (or the AppContext's feedback()).
class ToastOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 2300;
  static constexpr int kFadeMs = 250;

  // Covers window and follows its size; input passes through to what is below.
  explicit ToastOverlay(QWidget* window);

  void show(const QString& text);
  QList<QLabel*> toasts() const;  // the ones showing, oldest first

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void remove(QLabel* toast);

  QList<QPointer<QLabel>> toasts_;
};

}  // namespace velmaro
