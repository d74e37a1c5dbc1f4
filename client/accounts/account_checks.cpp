/*
 * Turns what was typed on the account screens into a FormOutcome, with no widgets involved. Each
 * attempt function runs its checks in a fixed order and returns the toast key of the first that
 * fails, or the operation and its parameters to send. Login only asks for a non-empty account
 * containing '@', while sign-up, the code request and reset apply the full address rule through
 * isValidEmail. Each of the three operations that carry a password sends api::passwordDigest of
 * the settings and the typed text, not the text itself.
 */
#include "accounts/account_checks.h"

#include <QJsonDocument>

#include "context/app_context.h"
#include "model/preference_store.h"
#include "tool/server_api.h"
#include "velmaro/email_rule.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

namespace op = protocol::op;
namespace field = protocol::field;

// Both bounds are inclusive and are compared with QString::size, so a character outside the Basic
// Multilingual Plane counts as two.
constexpr int kPasswordMin = 6;
constexpr int kPasswordMax = 10;

ParamValue text(const QString& value) { return ParamValue(value); }

}  // namespace

// A toast outcome leaves operation and params empty; only toastKey is read.
FormOutcome FormOutcome::toast(const char* key) {
  FormOutcome outcome;
  outcome.kind = Kind::toast;
  outcome.toastKey = QString::fromLatin1(key);
  return outcome;
}

FormOutcome FormOutcome::send(const char* operation, Params params) {
  FormOutcome outcome;
  outcome.kind = Kind::send;
  outcome.operation = QString::fromLatin1(operation);
  outcome.params = std::move(params);
  return outcome;
}

bool isValidEmail(const QString& account) {
  // Anything outside ASCII fails the rule, so UTF-8 bytes decide the same way.
  const QByteArray utf8 = account.toUtf8();
  // The view points into utf8, which lives until the call returns.
  return _verifyEmail(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

bool passwordLengthOk(const QString& password) {
  // For example "abcdef" (6) and "abcdefghij" (10) pass, while "abcde" (5) and an 11-character
  // password fail.
  return password.size() >= kPasswordMin && password.size() <= kPasswordMax;
}

FormOutcome loginAttempt(const Settings& settings, const QString& account,
                         const QString& password) {
  // Login only screens out obvious slips; whether the account exists is the server's call.
  if (account.isEmpty() || !account.contains(QLatin1Char('@'))) {
    return FormOutcome::toast("username_is_incorrect");
  }
  // Emptiness is tested before length, so an empty password gets its own message rather than
  // "password_is_incorrect".
  if (password.isEmpty()) return FormOutcome::toast("password_cannot_be_empty");
  if (!passwordLengthOk(password)) return FormOutcome::toast("password_is_incorrect");
  // Parameters go out in this order: account first, then the password digest.
  return FormOutcome::send(op::kUserLogin, {{QLatin1String(field::kAccount), text(account)},
                                            {QLatin1String(field::kPass),
                                             text(api::passwordDigest(settings, password))}});
}

FormOutcome signupAttempt(const Settings& settings, const QString& account,
                          const QString& password) {
  if (account.isEmpty()) return FormOutcome::toast("username_cannot_be_empty");
  if (!isValidEmail(account)) return FormOutcome::toast("username_is_incorrect");
  if (password.isEmpty()) return FormOutcome::toast("password_cannot_be_empty");
  // Sign-up names the allowed range in its message, where login only says the password is
  // incorrect.
  if (!passwordLengthOk(password)) return FormOutcome::toast("password_length_needs_to_be_6-10");
  return FormOutcome::send(op::kUserSignup, {{QLatin1String(field::kAccount), text(account)},
                                             {QLatin1String(field::kPass),
                                              text(api::passwordDigest(settings, password))}});
}

FormOutcome verifyCodeAttempt(int coolDown, const QString& account) {
  // While the cool-down runs, a press yields the default outcome (Kind::ignored): no toast and no
  // request. This is checked before the account, so an empty field gives no message during the
  // wait.
  if (coolDown > 0) return {};
  if (account.isEmpty()) return FormOutcome::toast("username_cannot_be_empty");
  if (!isValidEmail(account)) return FormOutcome::toast("username_is_incorrect");
  // The action parameter marks the code as one for resetting the password.
  return FormOutcome::send(
      op::kUserVerifyCode,
      {{QLatin1String(field::kAccount), text(account)},
       {QLatin1String(field::kAction), text(QLatin1String(protocol::kActionResetPass))}});
}

FormOutcome resetPassAttempt(const Settings& settings, const QString& account,
                             const QString& verifyCode, const QString& password) {
  if (account.isEmpty()) return FormOutcome::toast("username_cannot_be_empty");
  if (!isValidEmail(account)) return FormOutcome::toast("username_is_incorrect");
  // The code is checked before the password, so with both empty the user is told about the code
  // first.
  if (verifyCode.isEmpty()) return FormOutcome::toast("verification_code_cannot_be_empty");
  if (password.isEmpty()) return FormOutcome::toast("password_cannot_be_empty");
  if (!passwordLengthOk(password)) return FormOutcome::toast("password_length_needs_to_be_6-10");
  return FormOutcome::send(
      op::kUserResetPass,
      {{QLatin1String(field::kAccount), text(account)},
       {QLatin1String(field::kVerifyCode), text(verifyCode)},
       {QLatin1String(field::kPass), text(api::passwordDigest(settings, password))}});
}

}  // namespace velmaro
