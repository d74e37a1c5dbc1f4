/*
 * Runs the password-reset form. The send button asks the server to mail a code, then counts a
 * cool-down down on its own label once a second. The confirm button checks the address, code and
 * new password locally and sends them. The cool-down clock comes from the injected factory, or
 * from a QTimer wrapper when no factory is given; destroying that clock is the only way the count
 * stops.
 */
#include "accounts/reset_pass_page.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "accounts/account_checks.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

constexpr int kTickMs = 1000;

// Adapts QTimer to PeriodicTimer. The QTimer has no parent, so this wrapper's destructor alone
// ends its life, through deleteLater.
class QtPeriodicTimer final : public PeriodicTimer {
 public:
  ~QtPeriodicTimer() override {
    // The last tick cancels its own timer; let Qt finish that emission first.
    timer_->stop();
    timer_->disconnect();
    timer_->deleteLater();
  }
  void start(int periodMs, std::function<void()> onTick) override {
    QObject::connect(timer_, &QTimer::timeout, std::move(onTick));
    timer_->start(periodMs);
  }

 private:
  QTimer* timer_ = new QTimer;
};

}  // namespace

ResetPassPage::ResetPassPage(AppContext& context, PeriodicTimerFactory timerFactory)
    : AccountForm(context), timerFactory_(std::move(timerFactory)) {
  setObjectName(QStringLiteral("ResetPassPage"));
  email_ = addField(QStringLiteral("email"), TextForm::plain, FieldRow::Opens::withValue);
  send_ = addEndButton(QStringLiteral("send_verification_code"), 14);
  code_ = addField(QStringLiteral("verification_code"), TextForm::plain, FieldRow::Opens::empty);
  password_ = addField(QStringLiteral("new_password"), TextForm::hiding, FieldRow::Opens::empty);
  confirm_ = addWideButton(QStringLiteral("confirm"));
  addColumnStretch();

  connect(send_, &QPushButton::clicked, this, &ResetPassPage::_fetchVerifyCode);
  connect(confirm_, &QPushButton::clicked, this, &ResetPassPage::_resetPass);
  // Deferred to the event loop so that becomeReady runs after construction has returned, with the
  // email row's edit button as the argument.
  QTimer::singleShot(0, this, [this] { becomeReady(email_->editButton()); });
}

// Destroying the timer cancels the cool-down with the screen.
ResetPassPage::~ResetPassPage() = default;

void ResetPassPage::_fetchVerifyCode() {
  const QString account = email_->value();
  // The check is given the remaining cool-down and the address, and answers with a toast to show,
  // a request to send, or neither.
  const FormOutcome outcome = verifyCodeAttempt(coolDown_, account);
  if (outcome.kind == FormOutcome::Kind::toast) {
    context_.feedback().showToast(context_.messages().lookup(outcome.toastKey));
    return;
  }
  if (outcome.kind != FormOutcome::Kind::send) return;
  api::userVerifyCode(context_, account, this, [this](CallResult<NoFields> result) {
    if (!result.succeeded()) return;
    context_.feedback().showToast(context_.messages().lookup("verification_code_has_been_sent"));
    // The cool-down starts only once the server confirms the code was sent; a failed request
    // leaves the button ready.
    coolDown_ = kCoolDownSeconds;
    _showCoolDown();
    _coldDown();
  });
}

void ResetPassPage::_coldDown() {
  // A send that succeeds while a clock is already running only resets coolDown_ to 60, and the
  // running clock goes on ticking from there.
  if (coolDownTimer_) return;
  coolDownTimer_ = timerFactory_ ? timerFactory_() : std::make_unique<QtPeriodicTimer>();
  coolDownTimer_->start(kTickMs, [this] {
    --coolDown_;
    _showCoolDown();
    // Trace from 60: each tick lowers the count and shows it, so 59, 58 and so on; at 0 the label
    // reads the send text again and the clock is destroyed from inside its own tick.
    if (coolDown_ <= 0) coolDownTimer_.reset();
  });
}

void ResetPassPage::_showCoolDown() {
  send_->setText(coolDown_ > 0 ? QString::number(coolDown_)
                               : context_.messages().lookup("send_verification_code"));
}

void ResetPassPage::_resetPass() {
  const QString account = email_->value();
  const QString code = code_->value();
  const QString password = password_->value();
  const FormOutcome outcome = resetPassAttempt(context_.settings(), account, code, password);
  if (outcome.kind == FormOutcome::Kind::toast) {
    context_.feedback().showToast(context_.messages().lookup(outcome.toastKey));
    return;
  }
  if (outcome.kind != FormOutcome::Kind::send) return;
  // The call is owned by the context rather than the page, and the page is held by a QPointer. A
  // success therefore still shows its toast after the page is gone, and the page is closed only if
  // it still exists and is still shown.
  api::userResetPass(
      context_, account, code, password, context_.callOwner(),
      [app = &context_, self = QPointer<ResetPassPage>(this)](CallResult<NoFields> result) {
        if (!result.succeeded()) return;
        app->feedback().showToast(app->messages().lookup("password_reset_successful"));
        if (self && self->isStillShown()) self->close();
      });
}

}  // namespace velmaro
