#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "context/app_context.h"
#include "kit/app_navigator.h"
#include "kit/feedback_overlay.h"
#include "model/preference_store.h"
#include "shell/screen_maker.h"
#include "support/qt_wait.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// Sends a key the way the platform delivers it: to the focus widget, press then release.
inline void sendKey(int key, bool autoRepeat = false, quint32 nativeVirtualKey = 0,
                    QEvent::Type only = QEvent::None) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    if (only != QEvent::None && only != type) continue;
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    if (target == nullptr) return;
    QKeyEvent event(type, key, Qt::NoModifier, 0, nativeVirtualKey, 0, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
  }
}

// A window like the shell's: the navigator under the busy indicator and
// toasts, which are the feedback of context: the test's, or the window's own
// (a private store, the build's settings, texts shown by their keys).
struct TestWindow {
  QTemporaryDir storeDir;
  std::unique_ptr<PreferenceStore> store;
  std::unique_ptr<AppContext> ownContext;
  AppContext* context = nullptr;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  AppNavigator* navigator = nullptr;
  std::unique_ptr<FeedbackOverlay> feedback;
  std::unique_ptr<ScreenMaker> screens;

  explicit TestWindow(QWidget* firstPage = nullptr, AppContext* testContext = nullptr)
      : context(testContext) {
    if (context == nullptr) {
      store = std::make_unique<PreferenceStore>(storeDir.filePath(QStringLiteral("store.db")));
      ownContext = std::make_unique<AppContext>(*store, Settings::fromBuild(), std::nullopt);
      context = ownContext.get();
    }
    screens = std::make_unique<ScreenMaker>(*context);
    context->setScreens(screens.get());
    window->resize(1280, 720);
    navigator = new AppNavigator(window.get());
    feedback = std::make_unique<FeedbackOverlay>(window.get(), *context);
    if (firstPage != nullptr) navigator->push(firstPage);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    navigator->setGeometry(window->rect());
  }
  ~TestWindow() {
    feedback.reset();
    window.reset();
    context->setScreens(nullptr);
  }
};

}  // namespace velmaro::test
