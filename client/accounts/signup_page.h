#pragma once

#include "accounts/account_form.h"

class QPushButton;

namespace velmaro {

// Creates an account and signs it in at once. Closes with the new User
// record, or with nothing when left.
class SignupPage : public AccountForm {
  Q_OBJECT
 public:
  explicit SignupPage(AppContext& context);

  FieldRow* emailRow() const { return email_; }
  FieldRow* passwordRow() const { return password_; }
  QPushButton* signupButton() const { return signup_; }

 private:
  void _signup();

  FieldRow* email_ = nullptr;
  FieldRow* password_ = nullptr;
  QPushButton* signup_ = nullptr;
};

}  // namespace velmaro
