#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QVariantAnimation;

namespace velmaro {

// The modal busy indicator: a spinner over the whole window that takes every
// mouse and key event until it is dismissed. Pages do not use this class
// directly: they call showBusy()/dismissBusy() (kit/feedback_overlay.h).
class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(QWidget* window);

  // Showing it while shown replaces the one shown (the spinner starts over)
  // and forgets its Back action.
  void showBusy();
  void dismissBusy();
  // While shown, Back (Escape or the remote's Back) dismisses it and runs
  // onBack once; without one, Back is swallowed like every other key.
  void setOnBack(std::function<void()> onBack);
  bool isBusy() const { return isVisible(); }
  int shownCount() const { return shownCount_; }  // how many times it was (re)shown

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the key was Back and a Back action ran.
  bool takeBack(QKeyEvent* event);

  QVariantAnimation* spin_ = nullptr;
  QPointer<QWidget> focusBefore_;
  std::function<void()> onBack_;
  int shownCount_ = 0;
};

}  // namespace velmaro
