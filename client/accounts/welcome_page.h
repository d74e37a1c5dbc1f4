#pragma once

#include "sources/play_source_page.h"

class QHBoxLayout;

namespace velmaro {

// The screen of a user with no playlist open: who is signed in, sign-up and
// login, the settings, and the account's play sources. Opening a source
// replaces it by the player launcher.
class WelcomePage : public PlaySourcePage {
  Q_OBJECT
 public:
  explicit WelcomePage(AppContext& context, QWidget* parent = nullptr);

  QPushButton* signupButton() const { return signupButton_; }
  QPushButton* loginButton() const { return loginButton_; }
  QPushButton* settingButton() const { return settingButton_; }

 protected:
  void askToSignIn() override;
  void sourceOpened() override;
  void userChanged() override;

 private:
  std::optional<User> _getUser() const;
  void _drawUserArea();
  void _signup();
  void _login();
  void _signedIn(const QVariant& result);

  QWidget* userArea_ = nullptr;
  QHBoxLayout* userRow_ = nullptr;
  QPushButton* signupButton_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QPushButton* settingButton_ = nullptr;
};

}  // namespace velmaro
