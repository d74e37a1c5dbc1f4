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
#include "support/screen_window.h"
#include "support/server_process.h"
#include "velmaro/settings.h"

namespace velmaro::test {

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
inline void pressKey(int key) { ASSERT_TRUE(sendKey(key)) << "no window has the keys"; }

// The kit's screen test against the real server, with the account screens'
// ways of filling a form.
class AccountScreenTest : public ScreenTest {
 protected:
  void useServer(const std::string& apiBaseUrl) { app_.useServer(apiBaseUrl); }

  // Presses the focused edit button, types text into the dialog and submits it with Return.
  void typeIntoFocusedRow(const QString& text) {
    pressKey(Qt::Key_Select);
    auto* dialog = qobject_cast<AddTextDialog*>(navigator()->top());
    ASSERT_NE(dialog, nullptr) << "the edit button did not open the text dialog";
    ASSERT_TRUE(dialog->field()->hasFocus());
    dialog->field()->selectAll();
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->field(), text);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_NE(navigator()->top(), dialog);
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
};

}  // namespace velmaro::test
