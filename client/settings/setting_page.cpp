/*
 * Implements the settings screen and its yes/no dialog. SettingPage lays out a back column and
 * five SettingCell rows. Two rows open web addresses read from the message table, and one pushes
 * the about screen. The two account rows go through _showConfirmDialog, which opens a
 * ConfirmDialog through the AppNavigator and calls the chosen member function only when the result
 * is true. The signed-in user is copied into user_ one event-loop turn after construction, and
 * until then both account rows answer with a "not logged in" toast. Logging out and deleting the
 * account both clear the session, fire an event and close the page.
 */
#include "settings/setting_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "accounts/account_checks.h"
#include "accounts/account_form.h"
#include "context/app_context.h"
#include "context/event_bus.h"
#include "context/feedback.h"
#include "context/screens.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/page_icons.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"
#include "model/preference_store.h"
#include "settings/setting_cell.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

constexpr int kDialogWidth = 300;
constexpr int kDialogButtonWidth = 260;

}  // namespace

ConfirmDialog::ConfirmDialog(const Messages& texts, const QString& questionKey, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("confirmDialog"));
  setFixedWidth(kDialogWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);

  auto* title = new QLabel(texts.lookup("tips_title"), this);
  title->setStyleSheet(QStringLiteral("color: black; font-size: 20px; font-weight: bold;"));
  column->addWidget(title);
  column->addSpacing(20);
  auto* question = new QLabel(texts.lookup(questionKey), this);
  question->setObjectName(QStringLiteral("question"));
  question->setWordWrap(true);
  question->setStyleSheet(QStringLiteral("color: black; font-size: 16px;"));
  column->addWidget(question);

  // Each button is named after its message key ("cancel", "confirm"), so it can be found by object
  // name, and gets 10 pixels of space above it.
  auto addButton = [&](const char* key) {
    auto* button = new QPushButton(texts.lookup(key), this);
    button->setObjectName(QString::fromLatin1(key));
    button->setFixedWidth(kDialogButtonWidth);
    button->setStyleSheet(greyButtonStyle(16));
    column->addSpacing(10);
    column->addWidget(button, 0, Qt::AlignHCenter);
    return button;
  };
  cancel_ = addButton("cancel");
  confirm_ = addButton("confirm");
  column->addSpacing(10);

  // finish closes the dialog through its navigator with the bool as result; outside a navigator a
  // click does nothing.
  auto finish = [this](bool confirmed) {
    if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, confirmed);
  };
  connect(cancel_, &QPushButton::clicked, this, [finish] { finish(false); });
  connect(confirm_, &QPushButton::clicked, this, [finish] { finish(true); });
}

SettingPage::SettingPage(AppContext& context) : context_(context) {
  setObjectName(QStringLiteral("SettingPage"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  back_ = addBackColumn(this, root, PageIcon::replyArrow, textButtonStyle(16));

  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(0, 10, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(new SettingCell(
      context_.messages(), QStringLiteral("instructions"),
      [this] { _openWebPage("instructions_url"); }, this));
  rows->addWidget(new SettingCell(
      context_.messages(), QStringLiteral("privacy"), [this] { _openWebPage("privacy_url"); },
      this));
  rows->addWidget(new SettingCell(
      context_.messages(), QStringLiteral("about"),
      [this] {
        if (AppNavigator* nav = AppNavigator::of(this)) nav->push(context_.screens().about());
      },
      this));
  rows->addWidget(new SettingCell(
      context_.messages(), QStringLiteral("delete_account"), [this] { _showDeleteAccountDialog(); },
      this));
  rows->addWidget(new SettingCell(
      context_.messages(), QStringLiteral("logout"), [this] { _showLogOutDialog(); }, this));
  rows->addStretch(1);
  root->addLayout(rows, 1);
  root->addSpacing(60);

  enableDirectionalFocus(this);
  connect(back_, &QPushButton::clicked, this, &SettingPage::_close);
  // Who is signed in is settled once, when the store is at hand; nothing on
  // the screen shows it, so there is nothing to redraw.
  QTimer::singleShot(0, this, [this] {
    // This runs from a zero-delay timer on the next event-loop turn, not inside the constructor;
    // isReady reports when user_ has been settled.
    user_ = context_.session().user();
    ready_ = true;
  });
}

// Rows carry their title key as object name, so cell("logout") returns the log-out row, and an
// unknown key gives null.
SettingCell* SettingPage::cell(const QString& titleKey) const {
  return findChild<SettingCell*>(titleKey);
}

// WA_OpaquePaintEvent is set, so every paint must fill the whole rect itself.
void SettingPage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

void SettingPage::_openWebPage(const char* urlKey) {
  // The address text is looked up under urlKey in the message table; when opening fails, the toast
  // text is the literal "failed".
  if (!context_.openInBrowser(QUrl(context_.messages().lookup(urlKey)))) {
    context_.feedback().showToast(QStringLiteral("failed"));
  }
}

void SettingPage::_showDeleteAccountDialog() {
  _showConfirmDialog("confirm_delete_account", &SettingPage::_deleteAccount);
}

void SettingPage::_showLogOutDialog() {
  _showConfirmDialog("confirm_logout", &SettingPage::_logout);
}

void SettingPage::_showConfirmDialog(const char* questionKey, void (SettingPage::*action)()) {
  // With no user there is nothing to delete or log out, so a toast replaces the dialog.
  if (!user_) {
    context_.feedback().showToast(context_.messages().lookup("not_logged_in"));
    return;
  }
  AppNavigator* nav = AppNavigator::of(this);
  if (nav == nullptr) return;
  auto* dialog = new ConfirmDialog(context_.messages(), QString::fromLatin1(questionKey));
  // A click outside closes with a result whose toBool is false, so only the confirm button leads
  // to the action.
  nav->showDialog(dialog, DialogOptions{.dismissOnOutsideClick = true, .refuseEscape = false},
                  [this, action](const QVariant& result) {
                    if (result.toBool()) (this->*action)();
                  });
  // Focus is set after the dialog is shown, so cancel, not confirm, is the active button when it
  // appears.
  dialog->cancelButton()->setFocus(Qt::OtherFocusReason);
}

void SettingPage::_logout() {
  // The session is cleared before the event fires, so screens reacting to UserLogOutEvent already
  // find it empty.
  context_.session().forget();
  context_.events().fire(UserLogOutEvent{});
  _close();
}

void SettingPage::_deleteAccount() {
  // Guards the case where no user was read; no request is sent then.
  if (!user_) return;
  api::userDeleteAccount(
      context_, user_->id, context_.callOwner(),
      [app = &context_, self = QPointer<SettingPage>(this)](CallResult<NoFields> result) {
        // On failure nothing changes: the session stays and the page stays open.
        if (!result.succeeded()) return;
        app->feedback().showToast(app->messages().lookup("delete_account_success"));
        if (self) self->user_.reset();
        app->session().forget();
        app->events().fire(UserDeleteAccountEvent{});
        if (self) self->_close();
      });
}

void SettingPage::_close() {
  // finish is called only while the navigator still holds this page.
  if (AppNavigator* nav = AppNavigator::of(this); nav != nullptr && nav->contains(this)) {
    nav->finish(this);
  }
}

}  // namespace velmaro
