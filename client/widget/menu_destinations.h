#pragma once

class QWidget;

namespace velmaro {

// The screens the menu's user column opens. Where a screen is not part of the
// build yet, a plain page named for it stands in.
QWidget* makeLoginPage();
QWidget* makeSignupPage();
QWidget* makePlaySettingPage();
QWidget* makeSettingPage();

}  // namespace velmaro
