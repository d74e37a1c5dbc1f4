#pragma once

#include <QWidget>
#include <memory>

namespace velmaro {

class AppNavigator;
class FeedbackOverlay;

// The root of the shell and the application's one window. It shows a plain
// dark box until the start state is read, then the first screen in the
// navigation stack, under the busy indicator and the toasts.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QWidget* parent = nullptr);
  ~MyApp() override;

  bool isReady() const { return ready_; }
  qint64 startState() const { return startState_; }
  AppNavigator* navigator() const { return navigator_; }

  // The look every screen shares: a light theme in the blue family (also when
  // the system is dark), the red focus style, and the remote's keys.
  static void applyTheme();

 signals:
  void ready();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _initApp();
  void _build();

  bool ready_ = false;
  qint64 startState_ = 0;
  AppNavigator* navigator_ = nullptr;
  std::unique_ptr<FeedbackOverlay> feedback_;
};

}  // namespace velmaro
