#pragma once

#include <functional>
#include <memory>

#include "accounts/account_form.h"

class QPushButton;

namespace velmaro {

// The clock of the verification-code cool-down: a periodic timer, cancelled
// by destroying it. The product runs on QTimer; tests put in one they tick by hand.
class PeriodicTimer {
 public:
  virtual ~PeriodicTimer() = default;
  virtual void start(int periodMs, std::function<void()> onTick) = 0;
};
using PeriodicTimerFactory = std::function<std::unique_ptr<PeriodicTimer>()>;

// Sets a new password with a code the server mails. Closes itself after a
// successful reset, without a result; stores nothing and signs nobody in.
class ResetPassPage : public AccountForm {
  Q_OBJECT
 public:
  static constexpr int kCoolDownSeconds = 60;

  // timerFactory makes the cool-down's timers; empty runs them on QTimer.
  explicit ResetPassPage(AppContext& context, PeriodicTimerFactory timerFactory = {});
  ~ResetPassPage() override;

  FieldRow* emailRow() const { return email_; }
  FieldRow* codeRow() const { return code_; }
  FieldRow* passwordRow() const { return password_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* confirmButton() const { return confirm_; }
  int coolDown() const { return coolDown_; }

 private:
  void _fetchVerifyCode();
  void _coldDown();
  void _resetPass();
  void _showCoolDown();

  FieldRow* email_ = nullptr;
  FieldRow* code_ = nullptr;
  FieldRow* password_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* confirm_ = nullptr;
  int coolDown_ = 0;
  PeriodicTimerFactory timerFactory_;
  std::unique_ptr<PeriodicTimer> coolDownTimer_;
};

}  // namespace velmaro
