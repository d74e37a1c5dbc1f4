/*
 * Runs the play-source screen for a user with no playlist open. Above the inherited source list it
 * draws a user row: the avatar and account name when someone is signed in, or sign-up and login
 * buttons when nobody is, with the settings button at the far end either way. Each time the user
 * changes, the whole row is rebuilt and the keyboard focus is carried over to the matching new
 * control. Signing in happens on pushed screens whose result sets the user and loads the account's
 * channel lists. Opening a source records the player start state and swaps this screen for the
 * launcher.
 */
#include "accounts/welcome_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "model/preference_store.h"
#include "sources/source_widgets.h"

#include "context/app_context.h"
#include "context/screens.h"

namespace velmaro {
namespace {

constexpr int kMargin = 60;
constexpr int kAvatarRadius = 20;
constexpr int kPromptWidth = 300;
constexpr int kPromptButtonWidth = 260;
// The start state that is stored when a source is opened.
constexpr int kStartStatePlayer = 2;

// Scaling with KeepAspectRatioByExpanding makes the shorter side 40 px, and drawing the image at
// the origin crops any excess on the far side. The clip path then cuts the 40×40 square to a
// circle on a transparent pixmap.
QPixmap roundAvatar() {
  const int side = 2 * kAvatarRadius;
  const QPixmap source =
      QPixmap(QStringLiteral(":/img/default_avatar.png"))
          .scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap round(side, side);
  round.fill(Qt::transparent);
  QPainter painter(&round);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(0, 0, side, side);
  painter.setClipPath(circle);
  painter.drawPixmap(0, 0, source);
  return round;
}

}  // namespace

WelcomePage::WelcomePage(AppContext& context, QWidget* parent)
    : PlaySourcePage(context, true, parent) {
  setObjectName(QStringLiteral("welcomePage"));
  userArea_ = new QWidget(this);
  userRow_ = new QHBoxLayout(userArea_);
  userRow_->setContentsMargins(kMargin, 16, kMargin, 8);
  // The user is set before build receives the user area, so the row already shows the right
  // controls when the page is laid out.
  setUser(_getUser());
  build(userArea_);
}

std::optional<User> WelcomePage::_getUser() const { return storedUser(context_.session(), true); }

void WelcomePage::userChanged() { _drawUserArea(); }

void WelcomePage::_drawUserArea() {
  // The page's focused control (or the one to return to once the screen above
  // closes) may be one of those going now; hidden, the navigator passes them over.
  QWidget* lastFocus = focusWidget();
  // A name is recorded only when the focus widget lies inside the user row, because only those
  // controls are about to be deleted.
  const QString focusedName = lastFocus != nullptr && userArea_->isAncestorOf(lastFocus)
                                  ? lastFocus->objectName()
                                  : QString();
  // The focus widget can be the page's remembered one while another screen is on top; hasFocus
  // tells that case apart from real focus.
  const bool focusHere = lastFocus != nullptr && lastFocus->hasFocus();
  while (QLayoutItem* item = userRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is deferred, since this can run from a click on one of these very buttons. The
      // layout item itself, and any spacing or stretch item, is deleted at once.
      w->deleteLater();
    }
    delete item;
  }
  // Cleared first so the getters return null whenever the signed-in layout has no such buttons.
  signupButton_ = loginButton_ = nullptr;
  if (user()) {
    auto* avatar = new QLabel(userArea_);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setPixmap(roundAvatar());
    auto* account = new QLabel(user()->account, userArea_);
    account->setObjectName(QStringLiteral("account"));
    account->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    userRow_->addWidget(avatar);
    userRow_->addSpacing(10);
    userRow_->addWidget(account);
  } else {
    signupButton_ = makeTextButton(context_.messages().lookup("signup"), userArea_);
    signupButton_->setObjectName(QStringLiteral("signupButton"));
    loginButton_ = makeTextButton(context_.messages().lookup("login"), userArea_);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    connect(signupButton_, &QPushButton::clicked, this, &WelcomePage::_signup);
    connect(loginButton_, &QPushButton::clicked, this, &WelcomePage::_login);
    userRow_->addWidget(signupButton_);
    userRow_->addWidget(loginButton_);
  }
  userRow_->addStretch(1);
  // The settings button is recreated on every redraw, so settingButton_ always points at the
  // current one.
  settingButton_ = makeIconButton(QStringLiteral("\u2699"), userArea_);
  settingButton_->setObjectName(QStringLiteral("settingButton"));
  connect(settingButton_, &QPushButton::clicked, this, [this] {
    if (AppNavigator* nav = AppNavigator::of(this)) nav->push(context_.screens().setting());
  });
  userRow_->addWidget(settingButton_);
  if (focusedName.isEmpty()) return;
  // The control that replaced the focused one, else the add button.
  QWidget* next = addButton();
  // The new controls keep the old object names, so a focused login button, for example, hands the
  // focus to the new login button. A control that no longer exists, such as a sign-up button after
  // signing in, falls back to the add button.
  for (QPushButton* drawn : {signupButton_, loginButton_, settingButton_}) {
    if (drawn != nullptr && drawn->objectName() == focusedName) next = drawn;
  }
  if (!focusHere) return;
  // The layout shows new controls only later, and a hidden one takes no focus.
  next->show();
  next->setFocus(Qt::OtherFocusReason);
}

void WelcomePage::_signup() {
  if (AppNavigator* nav = AppNavigator::of(this)) {
    nav->push(context_.screens().signup(), [this](const QVariant& r) { _signedIn(r); });
  }
}

void WelcomePage::_login() {
  if (AppNavigator* nav = AppNavigator::of(this)) {
    nav->push(context_.screens().login(), [this](const QVariant& r) { _signedIn(r); });
  }
}

void WelcomePage::_signedIn(const QVariant& result) {
  // An invalid result means the screen was left without signing in, and nothing changes.
  if (!result.isValid()) return;
  if (result.canConvert<User>()) {
    setUser(result.value<User>());
  } else {
    // The signing-in screen has stored the record; read it back from there.
    setUser(_getUser());
  }
  // The channel lists are loaded only when a user was actually obtained.
  if (user()) _getMyChannelLists();
}

void WelcomePage::askToSignIn() {
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  // The prompt is created without a parent and is given to the navigator as a dialog.
  auto* prompt = new QWidget;
  prompt->setObjectName(QStringLiteral("signInPrompt"));
  prompt->setFixedWidth(kPromptWidth);
  prompt->setStyleSheet(
      QStringLiteral("QLabel { color: #333333; font-size: 16px; font-weight: bold; }"
                     "QPushButton { background: #888888; color: white; border: none;"
                     " font-size: 16px; padding: 10px; }"
                     "QPushButton:focus, QPushButton:hover, QPushButton:pressed"
                     " { background: red; }"));
  auto* column = new QVBoxLayout(prompt);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* text = new QLabel(context_.messages().lookup("login_or_singup_first"), prompt);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  const std::pair<const char*, void (WelcomePage::*)()> choices[] = {
      {"signup", &WelcomePage::_signup}, {"login", &WelcomePage::_login}};
  for (const auto& [key, action] : choices) {
    auto* button = new QPushButton(context_.messages().lookup(key), prompt);
    button->setObjectName(QString::fromLatin1(key));
    button->setFixedWidth(kPromptButtonWidth);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    // The action is copied into the lambda. The dialog is finished before the action runs, so the
    // sign-up or login screen is pushed after the prompt is gone.
    connect(button, &QPushButton::clicked, this, [this, prompt, action = action] {
      if (AppNavigator* n = AppNavigator::of(this)) n->finish(prompt);
      (this->*action)();
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  // The first control of the dialog, sign-up, takes the focus when it opens.
  nav->showDialog(prompt);
}

void WelcomePage::sourceOpened() {
  // The player start state is stored before the screen is replaced, so the stored state already
  // names the player when the launcher appears.
  context_.store().set(keys::checkInState, kStartStatePlayer);
  if (AppNavigator* nav = AppNavigator::of(this)) nav->replace(context_.screens().launcher());
}

}  // namespace velmaro
