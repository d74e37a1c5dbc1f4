#pragma once

#include "accounts/account_form.h"

class QPushButton;

namespace velmaro {

// Signs an existing account in. Pushed by whoever needs a user; closes with
// the User record when the login succeeded, with nothing when left.
class LoginPage : public AccountForm {
  Q_OBJECT
 public:
  explicit LoginPage(AppContext& context);

  FieldRow* emailRow() const { return email_; }
  FieldRow* passwordRow() const { return password_; }
  QPushButton* forgotButton() const { return forgot_; }
  QPushButton* loginButton() const { return login_; }

 private:
  void _login();

  FieldRow* email_ = nullptr;
  FieldRow* password_ = nullptr;
  QPushButton* forgot_ = nullptr;
  QPushButton* login_ = nullptr;
};

}  // namespace velmaro
