/*
 * Builds each page the menu opens, handing the app context to its constructor; the caller owns the
 * returned widget.
 */
#include "widget/menu_destinations.h"

#include <QWidget>

#include "accounts/login_page.h"
#include "accounts/signup_page.h"
#include "settings/setting_page.h"
#include "sources/play_setting_page.h"

namespace velmaro {

QWidget* makeLoginPage(AppContext& context) { return new LoginPage(context); }

QWidget* makeSignupPage(AppContext& context) { return new SignupPage(context); }

QWidget* makePlaySettingPage(AppContext& context) { return new PlaySettingPage(context); }

QWidget* makeSettingPage(AppContext& context) { return new SettingPage(context); }

}  // namespace velmaro
