#pragma once

// What the account and settings screen tests share: the real server on a
// loopback port with its own data folder, a window with the navigator and the
// real toast and busy overlay, and keys sent the way the platform sends them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "accounts/account_form.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "kit/add_text_dialog.h"
#include "kit/app_navigator.h"
#include "kit/feedback_overlay.h"
#include "model/preference_store.h"
#include "shell/screen_maker.h"
#include "support/qt_wait.h"
#include "support/server_process.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// Passes everything on to the window's overlay and remembers it; context's
// feedback while it lives.
class RecordingFeedback final : public Feedback {
 public:
  RecordingFeedback(AppContext& context, Feedback* window) : context_(context), window_(window) {
    context_.setFeedback(this);
  }
  ~RecordingFeedback() override { context_.setFeedback(window_); }
  void showToast(const QString& text) override {
    toasts << text;
    window_->showToast(text);
  }
  void showBusy() override {
    ++busyShown;
    busyVisible = true;
    window_->showBusy();
  }
  void dismissBusy() override {
    busyVisible = false;
    window_->dismissBusy();
  }
  void clear() {
    toasts.clear();
    busyShown = 0;
  }

  QStringList toasts;
  int busyShown = 0;
  bool busyVisible = false;

 private:
  AppContext& context_;
  Feedback* window_;
};

// Keeps the window's overlay out of calls that stand for another device.
class SilentFeedback final : public Feedback {
 public:
  explicit SilentFeedback(AppContext& context) : context_(context), previous_(&context.feedback()) {
    context_.setFeedback(this);
  }
  ~SilentFeedback() override { context_.setFeedback(previous_); }
  void showToast(const QString&) override {}
  void showBusy() override {}
  void dismissBusy() override {}

 private:
  AppContext& context_;
  Feedback* previous_;
};

// A key press and release sent to the focused widget, through the
// application's filters as the platform would deliver it.
inline void pressKey(int key) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// Moves the focus with key until target has it; false when it never gets there.
inline bool focusByKeys(QWidget* target, int key, int maxPresses = 12) {
  for (int i = 0; i < maxPresses && !target->hasFocus(); ++i) pressKey(key);
  return target->hasFocus();
}

// The window of the shell: the navigator under the toast and busy overlay,
// a private store, English texts and the server's address.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<PreferenceStore>(dir_.filePath(QStringLiteral("store.db")));
    ASSERT_TRUE(store_->isOpen());
    context_ = std::make_unique<AppContext>(*store_, Settings::fromBuild(),
                                            QLocale(QLocale::English, QLocale::UnitedStates));
    screens_ = std::make_unique<ScreenMaker>(*context_);
    context_->setScreens(screens_.get());
    window_ = std::make_unique<QWidget>();
    window_->resize(1280, 720);
    navigator_ = new AppNavigator(window_.get());
    overlay_ = std::make_unique<FeedbackOverlay>(window_.get(), *context_);
    feedback_ = std::make_unique<RecordingFeedback>(*context_, overlay_.get());
  }
  void TearDown() override {
    feedback_.reset();
    overlay_.reset();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    context_.reset();
    store_.reset();
  }

  void useServer(const std::string& apiBaseUrl) {
    Settings settings = Settings::fromBuild();
    settings.apiBaseUrl = apiBaseUrl;
    context_->setSettings(std::move(settings));
  }

  // Shows page as the window's first screen.
  void show(QWidget* page) {
    navigator_->push(page);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    navigator_->setGeometry(window_->rect());
  }

  // Presses the focused edit button, types text into the dialog and submits it with Return.
  void typeIntoFocusedRow(const QString& text) {
    pressKey(Qt::Key_Select);
    auto* dialog = qobject_cast<AddTextDialog*>(navigator_->top());
    ASSERT_NE(dialog, nullptr) << "the edit button did not open the text dialog";
    ASSERT_TRUE(dialog->field()->hasFocus());
    dialog->field()->selectAll();
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->field(), text);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_NE(navigator_->top(), dialog);
  }

  // Walks the focus to a row's edit button by Tab and types text into its dialog.
  void fill(FieldRow* row, const QString& text) {
    ASSERT_TRUE(focusByKeys(row->editButton(), Qt::Key_Tab, 20));
    typeIntoFocusedRow(text);
  }
  // Walks the focus to button by Tab and presses the remote's Select key.
  void press(QPushButton* button) {
    ASSERT_TRUE(focusByKeys(button, Qt::Key_Tab, 20));
    pressKey(Qt::Key_Select);
  }

  // Waits until a call has come back and its busy indicator is gone.
  bool waitForAnswer() {
    return waitFor([this] { return !feedback_->busyVisible; });
  }

  AppContext& context() { return *context_; }
  PreferenceStore& store() { return *store_; }
  QString text(const char* key) const { return context_->messages().lookup(key); }
  std::unique_ptr<QWidget> window_;
  AppNavigator* navigator_ = nullptr;
  std::unique_ptr<RecordingFeedback> feedback_;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<PreferenceStore> store_;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<ScreenMaker> screens_;
  std::unique_ptr<FeedbackOverlay> overlay_;
};

}  // namespace velmaro::test
