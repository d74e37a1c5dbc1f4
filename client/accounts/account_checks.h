#pragma once

// The input checks of the login, sign-up and reset-password screens, free of
// widgets so that their order can be tested without a window. Each returns
// where a press of the screen's action ends before anything goes out: the
// message key of the first check that fails, the operation with the
// parameters it sends (in wire order), or nothing at all.

#include <QString>
#include <optional>

#include "model/user.h"
#include "tool/request.h"

namespace velmaro {

struct FormOutcome {
  enum class Kind { ignored, toast, send };
  Kind kind = Kind::ignored;
  QString toastKey;   // for toast
  QString operation;  // for send, e.g. "user/login"
  Params params;      // for send

  static FormOutcome toast(const char* key);
  static FormOutcome send(const char* operation, Params params);
};

// The address rule of sign-up and reset, on the text as typed.
bool isValidEmail(const QString& account);
// 6 to 10 UTF-16 code units.
bool passwordLengthOk(const QString& password);

FormOutcome loginAttempt(const Settings& settings, const QString& account, const QString& password);
FormOutcome signupAttempt(const Settings& settings, const QString& account,
                          const QString& password);
// coolDown: seconds left before another code may be asked for.
FormOutcome verifyCodeAttempt(int coolDown, const QString& account);
FormOutcome resetPassAttempt(const Settings& settings, const QString& account,
                             const QString& verifyCode, const QString& password);

}  // namespace velmaro
