#include "widget/menu_destinations.h"

#include <QWidget>

#include "app/login_page.h"
#include "app/signup_page.h"
#include "home/play_setting_page.h"
#include "settings/setting_page.h"

namespace velmaro {

QWidget* makeLoginPage() { return new LoginPage; }

QWidget* makeSignupPage() { return new SignupPage; }

QWidget* makePlaySettingPage() { return new PlaySettingPage; }

QWidget* makeSettingPage() { return new SettingPage; }

}  // namespace velmaro
