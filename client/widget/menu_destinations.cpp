#include "widget/menu_destinations.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#if __has_include("app/login_page.h")
#include "app/login_page.h"
#define VELMARO_MENU_HAS_LOGIN 1
#endif
#if __has_include("app/signup_page.h")
#include "app/signup_page.h"
#define VELMARO_MENU_HAS_SIGNUP 1
#endif
#if __has_include("home/play_setting_page.h")
#include "home/play_setting_page.h"
#define VELMARO_MENU_HAS_PLAY_SETTING 1
#endif
#if __has_include("settings/setting_page.h")
#include "settings/setting_page.h"
#define VELMARO_MENU_HAS_SETTING 1
#endif

namespace velmaro {

namespace {
[[maybe_unused]] QWidget* placeholder(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(name));
  page->setFocusPolicy(Qt::StrongFocus);
  page->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(page);
  auto* title = new QLabel(QString::fromLatin1(name), page);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  return page;
}
}  // namespace

QWidget* makeLoginPage() {
#ifdef VELMARO_MENU_HAS_LOGIN
  return new LoginPage;
#else
  return placeholder("LoginPage");
#endif
}

QWidget* makeSignupPage() {
#ifdef VELMARO_MENU_HAS_SIGNUP
  return new SignupPage;
#else
  return placeholder("SignupPage");
#endif
}

QWidget* makePlaySettingPage() {
#ifdef VELMARO_MENU_HAS_PLAY_SETTING
  return new PlaySettingPage;
#else
  return placeholder("PlaySettingPage");
#endif
}

QWidget* makeSettingPage() {
#ifdef VELMARO_MENU_HAS_SETTING
  return new SettingPage;
#else
  return placeholder("SettingPage");
#endif
}

}  // namespace velmaro
