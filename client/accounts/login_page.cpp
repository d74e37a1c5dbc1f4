#include "accounts/login_page.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "accounts/account_checks.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "context/screens.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "tool/server_api.h"

namespace velmaro {

LoginPage::LoginPage(AppContext& context) : AccountForm(context) {
  setObjectName(QStringLiteral("LoginPage"));
  email_ = addField(QStringLiteral("email"), TextForm::plain, FieldRow::Opens::withValue);
  password_ = addField(QStringLiteral("password"), TextForm::hiding, FieldRow::Opens::empty);
  forgot_ = addEndButton(QStringLiteral("forgot_password"), 16);
  login_ = addWideButton(QStringLiteral("login"));
  addColumnStretch();

  connect(forgot_, &QPushButton::clicked, this, [this] {
    if (AppNavigator* nav = AppNavigator::of(this)) nav->push(context_.screens().resetPass());
  });
  connect(login_, &QPushButton::clicked, this, &LoginPage::_login);
  // The store is opened by the shell before any screen; readiness still waits
  // one turn of the event loop, as a screen that opens it itself would.
  QTimer::singleShot(0, this, [this] { becomeReady(email_->editButton()); });
}

void LoginPage::_login() {
  const QString account = email_->value();
  const QString password = password_->value();
  const FormOutcome outcome = loginAttempt(context_.settings(), account, password);
  if (outcome.kind == FormOutcome::Kind::toast) {
    context_.feedback().showToast(context_.messages().lookup(outcome.toastKey));
    return;
  }
  if (outcome.kind != FormOutcome::Kind::send) return;
  // The answer is stored even when this screen has been left meanwhile, so the
  // call is tied to the application; the screen is checked before it is closed.
  api::userLogin(context_, account, password, context_.callOwner(),
                 [app = &context_, self = QPointer<AccountForm>(this)](CallResult<QString> result) {
                   _takeSignIn(*app, self, QStringLiteral("login_succeeded"), result);
                 });
}

}  // namespace velmaro
