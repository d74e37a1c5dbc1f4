#pragma once

// The kit of a screen test: a window as the shell makes it over a store and
// context of its own, keys sent as the platform sends them, and waits on what
// a step needs. A new screen test (from tests/ui/navigator_test.cpp):
//
//   class NavigatorScreens : public test::ScreenTest {};
//   TEST_F(NavigatorScreens, ResetPassAndSettingPushTheirPages) {
//     QWidget* first = page("first");
//     show(first);
//     AppNavigator::pushResetPass(first, context());
//     AppNavigator::pushSetting(navigator()->top(), context());
//     EXPECT_EQ(navigator()->depth(), 3);
//     sendKey(Qt::Key_Back);
//     EXPECT_TRUE(test::waitFor([&] { return navigator()->depth() == 2; }));
//   }

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>

#include "kit/app_navigator.h"
#include "kit/feedback_overlay.h"
#include "shell/screen_maker.h"
#include "support/qt_wait.h"
#include "support/store_context.h"

namespace velmaro::test {

// Sends a key the way the platform delivers it: to the focus widget (or the
// active window), press then release; false when no window has the keys.
inline bool sendKey(int key, bool autoRepeat = false, quint32 nativeVirtualKey = 0,
                    QEvent::Type only = QEvent::None) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    if (only != QEvent::None && only != type) continue;
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    if (target == nullptr) return false;
    QKeyEvent event(type, key, Qt::NoModifier, 0, nativeVirtualKey, 0, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
  }
  return true;
}

// Moves the focus with key until target has it; false when it never gets there.
inline bool focusByKeys(QWidget* target, int key, int maxPresses = 12) {
  for (int i = 0; i < maxPresses && !target->hasFocus(); ++i) sendKey(key);
  return target->hasFocus();
}

// A window like the shell's: the navigator under the toast and busy overlay,
// shown and active. The context's toasts and busy calls reach the overlay
// through the store's recorder. Without a StoreContext of the test's the
// window has its own: texts shown by their keys.
struct ScreenWindow {
  explicit ScreenWindow(QWidget* firstPage = nullptr, StoreContext* app = nullptr)
      : app(app != nullptr ? *app : *(own = std::make_unique<StoreContext>(std::nullopt))),
        context(&this->app.context) {
    window->resize(1280, 720);
    navigator = new AppNavigator(window.get());
    overlay = std::make_unique<FeedbackOverlay>(window.get(), *context);
    this->app.feedback.showOn(overlay.get());
    context->setFeedback(&this->app.feedback);
    context->setScreens(&screens);
    if (firstPage != nullptr) navigator->push(firstPage);
    window->show();
    // Without a window manager a window is only activated once it is mapped.
    (void)QTest::qWaitForWindowExposed(window.get());
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    navigator->setGeometry(window->rect());
  }
  ~ScreenWindow() {
    app.feedback.showOn(nullptr);
    overlay.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    context->setScreens(nullptr);
  }
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  std::unique_ptr<StoreContext> own;
  StoreContext& app;
  AppContext* context;
  // Pages open the next page through the context, as in the shell.
  ScreenMaker screens{*context};
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  AppNavigator* navigator = nullptr;
  std::unique_ptr<FeedbackOverlay> overlay;
};

// A test fixture over a StoreContext (English texts) and a ScreenWindow on it.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() = default;
  explicit ScreenTest(std::optional<QLocale> locale) : app_(std::move(locale)) {}
  void SetUp() override { window_ = std::make_unique<ScreenWindow>(nullptr, &app_); }
  void TearDown() override { window_.reset(); }

  // Shows page as the window's top screen, with the keys.
  void show(QWidget* page) {
    navigator()->push(page);
    window_->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window.get()));
  }
  // Waits until a call has come back and its busy indicator is gone.
  bool waitForAnswer() {
    return waitFor([this] { return !app_.feedback.busyVisible; });
  }
  bool toastShown(const char* key) {
    return waitFor([&] { return app_.feedback.toasts.contains(text(key)); });
  }

  AppContext& context() { return app_.context; }
  PreferenceStore& store() { return app_.store; }
  RecordingFeedback& feedback() { return app_.feedback; }
  AppNavigator* navigator() { return window_->navigator; }
  QWidget* window() { return window_->window.get(); }
  QString text(const char* key) const { return app_.text(key); }

  StoreContext app_;
  std::unique_ptr<ScreenWindow> window_;
};

}  // namespace velmaro::test
