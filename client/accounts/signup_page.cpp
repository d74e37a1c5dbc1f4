/*
 * Runs the sign-up form: an email row and a hidden password row. The form is checked locally
 * against the settings, and a failed check shows a toast. A check that passes sends the sign-up,
 * and the shared sign-in handling takes the server's answer.
 */
#include "accounts/signup_page.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "accounts/account_checks.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "tool/server_api.h"

namespace velmaro {

SignupPage::SignupPage(AppContext& context) : AccountForm(context) {
  setObjectName(QStringLiteral("SignupPage"));
  email_ = addField(QStringLiteral("email"), TextForm::plain, FieldRow::Opens::withValue);
  password_ = addField(QStringLiteral("password"), TextForm::hiding, FieldRow::Opens::empty);
  signup_ = addWideButton(QStringLiteral("signup"));
  addColumnStretch();

  connect(signup_, &QPushButton::clicked, this, &SignupPage::_signup);
  // Deferred to the event loop, so it runs after construction has returned, and it hands the email
  // row's edit button to becomeReady.
  QTimer::singleShot(0, this, [this] { becomeReady(email_->editButton()); });
}

void SignupPage::_signup() {
  const QString account = email_->value();
  const QString password = password_->value();
  const FormOutcome outcome = signupAttempt(context_.settings(), account, password);
  if (outcome.kind == FormOutcome::Kind::toast) {
    context_.feedback().showToast(context_.messages().lookup(outcome.toastKey));
    return;
  }
  if (outcome.kind != FormOutcome::Kind::send) return;
  // The call is owned by the context, so its answer can arrive after the page is gone; the page is
  // passed as a QPointer that will then be null.
  api::userSignup(
      context_, account, password, context_.callOwner(),
      [app = &context_, self = QPointer<AccountForm>(this)](CallResult<QString> result) {
        // Shows the signup_login_succeeded message key on success and passes the guarded page, so
        // the sign-in handling can tell whether there is still a page to close.
        _takeSignIn(*app, self, QStringLiteral("signup_login_succeeded"), result);
      });
}

}  // namespace velmaro
