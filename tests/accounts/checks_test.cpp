/*
 * Feeds tables of inputs to the four account form checks (log-in, sign-up, verification code,
 * password reset) and compares each outcome with an expected toast key, a send, or nothing. The
 * rows are ordered so that each check is reached only after the earlier ones pass, which pins down
 * the order in which the checks run. When the outcome is a send, the test also checks the
 * operation name and the ordered parameter list. Any password parameter must equal the MD5 digest
 * of the build's client salt followed by the password. Two last tests show that the digest depends
 * on the salt and not on the account, and that the e-mail rule refuses text that is not ASCII.
 */
#include <gtest/gtest.h>

#include <QString>

#include "accounts/account_checks.h"
#include "velmaro/crypto.h"
#include "velmaro/protocol.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

namespace op = velmaro::protocol::op;

// An expected outcome: a toast key, a send (checked against the parameters
// built from the inputs), or nothing.
struct Expect {
  // A non-null key means a toast with exactly that key is expected. With no key, sends tells a
  // send apart from an ignored attempt.
  const char* toast = nullptr;
  bool sends = false;
};
constexpr Expect toast(const char* key) { return {key, false}; }
constexpr Expect sent{nullptr, true};

// Builds the digest the same way the checks should, from the salt and then the password in UTF-8,
// so a send can be compared without a fixed digest string.
QString digestOf(const QString& password) {
  const std::string salt = Settings::fromBuild().clientSalt;
  return QString::fromStdString(crypto::md5Encode(salt + password.toStdString()));
}

// std::get throws std::bad_variant_access if the parameter does not hold a QString, which fails
// the test.
QString textOf(const ParamValue& value) { return std::get<QString>(value); }

// where names the failing case in the message, because the loops run many rows under one test.
void expectOutcome(const FormOutcome& got, const Expect& want, const QString& where) {
  if (want.toast != nullptr) {
    EXPECT_EQ(got.kind, FormOutcome::Kind::toast) << where.toStdString();
    EXPECT_EQ(got.toastKey, QString::fromLatin1(want.toast)) << where.toStdString();
  } else if (want.sends) {
    EXPECT_EQ(got.kind, FormOutcome::Kind::send) << where.toStdString();
  } else {
    EXPECT_EQ(got.kind, FormOutcome::Kind::ignored) << where.toStdString();
  }
}

// Ten characters, the top of the allowed length, so k10 + "k" is eleven and one past it.
const QString k10 = QStringLiteral("abcdefghij");

// For log-in, the account is checked first. It only needs an "@", and an empty account gets the
// same toast as a bad one. Then the password must be non-empty and 6 to 10 UTF-16 units long:
// three emoji are 3 × 2 = 6 units and pass, while two are 4 units and fail.
TEST(AccountChecks, LoginOrder) {
  struct Case {
    QString account, password;
    Expect expect;
  };
  const Case cases[] = {
      {"", "", toast("username_is_incorrect")},
      {"no-at-sign", "", toast("username_is_incorrect")},  // the account is tested first
      {"no-at-sign", "secret1", toast("username_is_incorrect")},
      {"@", "", toast("password_cannot_be_empty")},  // "@" alone passes: the server decides
      {"a@b", "", toast("password_cannot_be_empty")},
      {"a@b", "12345", toast("password_is_incorrect")},
      {"a@b", k10 + "k", toast("password_is_incorrect")},
      {"a@b", "123456", sent},
      {"a@b", k10, sent},
      {"x@y", QString::fromUtf8("密码密码密码"), sent},  // six characters of the BMP
      {"x@y", QString::fromUtf8("😀😀😀"), sent},           // three emoji are six UTF-16 units
      {"x@y", QString::fromUtf8("😀😀"), toast("password_is_incorrect")},
  };
  for (const Case& c : cases) {
    const FormOutcome got = loginAttempt(Settings::fromBuild(), c.account, c.password);
    expectOutcome(got, c.expect, c.account + " / " + c.password);
    // Only sends carry an operation and parameters to check.
    if (got.kind != FormOutcome::Kind::send) continue;
    EXPECT_EQ(got.operation, QString::fromLatin1(op::kUserLogin));
    ASSERT_EQ(got.params.size(), 2);
    EXPECT_EQ(got.params[0].first, QStringLiteral("account"));
    EXPECT_EQ(textOf(got.params[0].second), c.account);
    EXPECT_EQ(got.params[1].first, QStringLiteral("pass"));
    // The pass parameter is the salted digest, and the next line makes sure the plain password
    // never goes out.
    EXPECT_EQ(textOf(got.params[1].second), digestOf(c.password));
    EXPECT_NE(textOf(got.params[1].second), c.password);
  }
}

// Sign-up is stricter than log-in. An empty account has its own toast, the local part needs at
// least two characters, and a password of the wrong length gets a toast that names the 6-10 range.
TEST(AccountChecks, SignupOrder) {
  struct Case {
    QString account, password;
    Expect expect;
  };
  const Case cases[] = {
      {"", "", toast("username_cannot_be_empty")},
      {"", "123456", toast("username_cannot_be_empty")},
      {"plainletters", "", toast("username_is_incorrect")},
      {"a@example.com", "123456", toast("username_is_incorrect")},  // one-character local part
      {"ab@example.com", "", toast("password_cannot_be_empty")},
      {"ab@example.com", "12345", toast("password_length_needs_to_be_6-10")},
      {"ab@example.com", k10 + "k", toast("password_length_needs_to_be_6-10")},
      {"ab@example.com", "123456", sent},
      {"A.b|c-D@Mail-x.Example.ORG", k10, sent},
  };
  for (const Case& c : cases) {
    const FormOutcome got = signupAttempt(Settings::fromBuild(), c.account, c.password);
    expectOutcome(got, c.expect, c.account + " / " + c.password);
    if (got.kind != FormOutcome::Kind::send) continue;
    EXPECT_EQ(got.operation, QString::fromLatin1(op::kUserSignup));
    ASSERT_EQ(got.params.size(), 2);
    EXPECT_EQ(textOf(got.params[0].second), c.account);
    EXPECT_EQ(got.params[1].first, QStringLiteral("pass"));
    EXPECT_EQ(textOf(got.params[1].second), digestOf(c.password));
  }
}

// No settings are needed because nothing is hashed. A cool-down above zero drops the attempt
// silently, while zero or a negative value goes on to the account checks.
TEST(AccountChecks, VerifyCodeOrder) {
  struct Case {
    int coolDown;
    QString account;
    Expect expect;
  };
  const Case cases[] = {
      {60, "", {}},  // during the cool-down nothing happens, not even a toast
      {1, "ab@example.com", {}},
      {0, "", toast("username_cannot_be_empty")},
      {-1, "", toast("username_cannot_be_empty")},
      {0, "ab@example", toast("username_is_incorrect")},
      {0, "ab@example.com", sent},
  };
  for (const Case& c : cases) {
    const FormOutcome got = verifyCodeAttempt(c.coolDown, c.account);
    expectOutcome(got, c.expect, QString::number(c.coolDown) + " / " + c.account);
    if (got.kind != FormOutcome::Kind::send) continue;
    EXPECT_EQ(got.operation, QString::fromLatin1(op::kUserVerifyCode));
    // The account goes first, followed by the fixed action "reset_pass" that marks the code as one
    // for a password reset.
    ASSERT_EQ(got.params.size(), 2);
    EXPECT_EQ(textOf(got.params[0].second), c.account);
    EXPECT_EQ(got.params[1].first, QStringLiteral("action"));
    EXPECT_EQ(textOf(got.params[1].second), QStringLiteral("reset_pass"));
  }
}

// The order is account empty, account format, code empty, password empty, then password length.
// The code is only checked for being non-empty.
TEST(AccountChecks, ResetPassOrder) {
  struct Case {
    QString account, code, password;
    Expect expect;
  };
  const Case cases[] = {
      {"", "", "", toast("username_cannot_be_empty")},
      {"ab@@x.com", "", "", toast("username_is_incorrect")},
      {"ab@x.com", "", "", toast("verification_code_cannot_be_empty")},
      {"ab@x.com", "", "123456", toast("verification_code_cannot_be_empty")},
      {"ab@x.com", "1", "", toast("password_cannot_be_empty")},
      {"ab@x.com", "1", "12345", toast("password_length_needs_to_be_6-10")},
      {"ab@x.com", "1", k10 + "k", toast("password_length_needs_to_be_6-10")},
      {"ab@x.com", "any code", "123456", sent},  // the code is not tested further
      {"ab@x.com", "123456", k10, sent},
  };
  for (const Case& c : cases) {
    const FormOutcome got = resetPassAttempt(Settings::fromBuild(), c.account, c.code, c.password);
    expectOutcome(got, c.expect, c.account + " / " + c.code + " / " + c.password);
    if (got.kind != FormOutcome::Kind::send) continue;
    EXPECT_EQ(got.operation, QString::fromLatin1(op::kUserResetPass));
    // The order is account, verify_code, pass. The code is sent as typed, and only the password is
    // hashed.
    ASSERT_EQ(got.params.size(), 3);
    EXPECT_EQ(got.params[0].first, QStringLiteral("account"));
    EXPECT_EQ(got.params[1].first, QStringLiteral("verify_code"));
    EXPECT_EQ(textOf(got.params[1].second), c.code);
    EXPECT_EQ(got.params[2].first, QStringLiteral("pass"));
    EXPECT_EQ(textOf(got.params[2].second), digestOf(c.password));
  }
}

TEST(AccountChecks, SamePasswordSameDigestAndSaltMatters) {
  const Settings settings = Settings::fromBuild();
  const FormOutcome a = loginAttempt(settings, QStringLiteral("a@b"), QStringLiteral("secret1"));
  const FormOutcome b = loginAttempt(settings, QStringLiteral("c@d"), QStringLiteral("secret1"));
  // The two accounts differ but the digests match, so the account is not mixed into the hash.
  EXPECT_EQ(textOf(a.params[1].second), textOf(b.params[1].second));
  Settings salted = settings;
  // Appending one character to the salt is enough to change the digest.
  salted.clientSalt += "x";
  const FormOutcome c = loginAttempt(salted, QStringLiteral("a@b"), QStringLiteral("secret1"));
  EXPECT_NE(textOf(a.params[1].second), textOf(c.params[1].second));
}

TEST(AccountChecks, EmailRuleOnQtTextRefusesWhatIsNotAscii) {
  EXPECT_TRUE(isValidEmail(QStringLiteral("ab@cd.ef")));
  // A non-ASCII letter in the local part is refused, and so is one in the domain on the next line.
  EXPECT_FALSE(isValidEmail(QString::fromUtf8("äb@cd.ef")));
  EXPECT_FALSE(isValidEmail(QString::fromUtf8("ab@cd.éf")));
  // An embedded NUL character makes the address invalid, so the check does not stop reading at a
  // zero.
  EXPECT_FALSE(isValidEmail(QStringLiteral("ab@cd.ef") + QChar(0) + QStringLiteral("x")));
}

}  // namespace
}  // namespace velmaro
