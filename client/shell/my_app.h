#pragma once

#include <QWidget>
#include <memory>

#include "context/app_context.h"
#include "kit/system_file_picker.h"
#include "shell/screen_maker.h"

namespace velmaro {

class AppNavigator;
class FeedbackOverlay;
class PreferenceStore;

// The root of the shell and the application's one window. It builds the
// run's AppContext on store and settings, with the one maker of its screens, shows a plain dark box
// until the start state is read, then the first screen in the navigation stack, under the busy
// indicator and the toasts.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(PreferenceStore& store, const Settings& settings = Settings::fromBuild(),
                 QWidget* parent = nullptr);
  ~MyApp() override;

  // What the screens share; a test may change its engine factory, file
  // picker or delays before the first screen is built. The system's file
  // picker is its picker until then.
  AppContext& context() { return context_; }
  bool isReady() const { return ready_; }
  qint64 startState() const { return startState_; }
  AppNavigator* navigator() const { return navigator_; }

  // The look every screen shares: a light theme in the blue family (also when
  // the system is dark) and the red focus style.
  static void applyTheme();

 signals:
  void ready();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _initApp();
  void _build();

  AppContext context_;
  SystemFilePicker systemFilePicker_;
  ScreenMaker screens_{context_};
  bool ready_ = false;
  qint64 startState_ = 0;
  AppNavigator* navigator_ = nullptr;
  std::unique_ptr<FeedbackOverlay> feedback_;
};

}  // namespace velmaro
