#pragma once

class QWidget;

namespace velmaro {

class AppContext;

// The screens the menu's user column opens, on context.
QWidget* makeLoginPage(AppContext& context);
QWidget* makeSignupPage(AppContext& context);
QWidget* makePlaySettingPage(AppContext& context);
QWidget* makeSettingPage(AppContext& context);

}  // namespace velmaro
