/*
 * Each method builds a new screen on the shared AppContext and returns it as a plain QWidget with
 * no parent. Every call therefore yields a fresh page, and the caller takes the returned widget.
 */
#include "shell/screen_maker.h"

#include "accounts/login_page.h"
#include "accounts/privacy_page.h"
#include "accounts/reset_pass_page.h"
#include "accounts/signup_page.h"
#include "accounts/welcome_page.h"
#include "player/home_page.h"
#include "settings/about_page.h"
#include "settings/setting_page.h"
#include "sources/channel_list_add_page.h"
#include "sources/channel_list_edit_page.h"
#include "sources/play_setting_page.h"

namespace velmaro {

QWidget* ScreenMaker::privacy() { return new PrivacyPage(context_); }

QWidget* ScreenMaker::welcome() { return new WelcomePage(context_); }

QWidget* ScreenMaker::login() { return new LoginPage(context_); }

QWidget* ScreenMaker::signup() { return new SignupPage(context_); }

QWidget* ScreenMaker::resetPass() { return new ResetPassPage(context_); }

// The launcher entry builds the home page.
QWidget* ScreenMaker::launcher() { return new HomePage(context_); }

QWidget* ScreenMaker::addPlaySource() { return new ChannelListAddPage(context_); }

// This is the only maker that takes an argument: the list to edit, passed on to the page's
// constructor.
QWidget* ScreenMaker::editPlaySource(const MyChannelList& source) {
  return new ChannelListEditPage(context_, source);
}

QWidget* ScreenMaker::playSetting() { return new PlaySettingPage(context_); }

QWidget* ScreenMaker::setting() { return new SettingPage(context_); }

QWidget* ScreenMaker::about() { return new AboutPage(context_); }

}  // namespace velmaro
