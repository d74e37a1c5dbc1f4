// The settings and about screens: rows, confirmation, log-out and account
// deletion against the real server, the listeners that hear about them, and
// the play-source list's user area that they redraw.
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <optional>

#include "accounts/account_checks.h"
#include "accounts/login_page.h"
#include "accounts/reset_pass_page.h"
#include "accounts/signup_page.h"
#include "accounts/welcome_page.h"
#include "accounts_support.h"
#include "context/app_context.h"
#include "context/event_bus.h"
#include "context/session.h"
#include "model/cipher_text.h"
#include "remote_invariant.h"
#include "settings/about_page.h"
#include "settings/setting_cell.h"
#include "settings/setting_page.h"
#include "sources/play_setting_page.h"
#include "support/build_cipher.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

using test::focusByKeys;
using test::pressKey;
using test::waitFor;

// Stands in for the screens that react to the end of a sign-in (the
// play-source list, the player): counts what each heard, in order.
struct Listeners {
  // Two handlers are registered for each event, indexed 0 and 1. heard then shows both how many
  // handlers ran and that they ran in the order they were registered.
  explicit Listeners(AppContext& context) {
    for (int i = 0; i < 2; ++i) {
      subscriptions.push_back(context.events().on<UserLogOutEvent>(
          [this, i](const UserLogOutEvent&) { heard << QStringLiteral("logout%1").arg(i); }));
      subscriptions.push_back(
          context.events().on<UserDeleteAccountEvent>([this, i](const UserDeleteAccountEvent&) {
            heard << QStringLiteral("delete%1").arg(i);
          }));
    }
  }
  // Each entry is the event name plus the handler's index, for example "logout1".
  QStringList heard;
  // Holds the subscriptions for as long as the struct lives, alongside the handlers that capture
  // this.
  std::vector<Subscription> subscriptions;
};

// One server process serves the whole suite. Each test's SetUp starts it and points the app at its
// /api/v1/ path, so a test that stops the server does not affect the next one.
class SettingsScreens : public test::AccountScreenTest {
 protected:
  static void SetUpTestSuite() { server_ = new test::ServerProcess; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    AccountScreenTest::SetUp();
    ASSERT_TRUE(server_->start()) << "velmaro-server did not start";  // back after a test's stop
    useServer(server_->url("/api/v1/"));
  }

  // A blank widget is shown first so the pushed page has something beneath it. closed_ is reset
  // here and is set only when the navigator reports that the page closed. The readiness check is
  // an EXPECT, so the page is returned even if it never becomes ready.
  SettingPage* openSettings() {
    show(new QWidget);
    auto* page = new SettingPage(context());
    closed_ = false;
    navigator()->push(page, [this](const QVariant&) { closed_ = true; });
    EXPECT_TRUE(waitFor([page] { return page->isReady(); }));
    return page;
  }

  // The row may lie above or below the current focus, so Down is tried first and then Up, up to
  // ten presses each, before Select is pressed.
  void pressRow(SettingPage* page, const char* key) {
    QPushButton* title = page->cell(QString::fromLatin1(key))->titleButton();
    ASSERT_TRUE(focusByKeys(title, Qt::Key_Down, 10) || focusByKeys(title, Qt::Key_Up, 10));
    pressKey(Qt::Key_Select);
  }

  // Signs a new account up and keeps it in the store, as a login would.
  QString signUpAndStore(const QString& account) {
    std::optional<CallResult<QString>> result;
    // Silences the toast and busy overlay for this call, so the counts that tests read from
    // feedback() reflect only what the screens did.
    test::SilentFeedback elsewhere(context());
    QObject receiver;
    api::userSignup(context(), account, QStringLiteral("secret12"), &receiver,
                    [&](CallResult<QString> r) { result = std::move(r); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result && result->succeeded());
    // Signs the session in with the value the server returned. That value is what tests later
    // compare with the stored cachedUser.
    context().session().signIn(result->value);
    return result->value;
  }

  // Returns null when the top screen is not a confirmation dialog, and the tests assert against
  // that.
  ConfirmDialog* topDialog() { return qobject_cast<ConfirmDialog*>(navigator()->top()); }

  static test::ServerProcess* server_;
  bool closed_ = false;
};

test::ServerProcess* SettingsScreens::server_ = nullptr;

// With nobody signed in, the log-out and delete-account rows only show a toast and never open a
// dialog.
TEST_F(SettingsScreens, NobodySignedInRowsFourAndFiveOnlyToast) {
  SettingPage* page = openSettings();
  EXPECT_TRUE(page->cell("instructions")->titleButton()->hasFocus() ||
              page->backButton()->hasFocus());
  for (const char* row : {"delete_account", "logout"}) {
    // Cleared before each row so that every row must produce exactly one toast of its own.
    feedback().clear();
    pressRow(page, row);
    EXPECT_EQ(feedback().toasts, QStringList{"You have not logged in yet"});
    EXPECT_EQ(navigator()->top(), page);
  }
}

TEST_F(SettingsScreens, WebRowsOpenTheirAddressesAndToastFailed) {
  SettingPage* page = openSettings();
  QList<QUrl> opened;
  bool works = true;
  // Replaces the browser opener for this test. Each URL is recorded, and works decides whether the
  // open succeeds; a failed open leads to the "failed" toast.
  context().webOpener = [&](const QUrl& url) {
    opened << url;
    return works;
  };
  pressRow(page, "instructions");
  pressRow(page, "privacy");
  EXPECT_EQ(opened, (QList<QUrl>{QUrl(text("instructions_url")), QUrl(text("privacy_url"))}));
  EXPECT_TRUE(feedback().toasts.isEmpty());
  works = false;
  pressRow(page, "privacy");
  EXPECT_EQ(feedback().toasts, QStringList{"failed"});
  EXPECT_EQ(navigator()->top(), page);
}

TEST_F(SettingsScreens, LogoutAsksFirstThenReachesEveryListener) {
  const QString stored = signUpAndStore(QStringLiteral("leaving@example.com"));
  Listeners listeners(context());
  // The player's play-source settings screen, a real listener, stays beneath.
  auto* sources = new PlaySettingPage(context());
  show(sources);
  ASSERT_TRUE(sources->user().has_value());
  // Waits until the play-source page has shown and dismissed its busy overlay, so its fetch is
  // over before the settings screen opens above it.
  ASSERT_TRUE(waitFor([&] { return feedback().busyShown > 0 && !feedback().busyVisible; }));
  SettingPage* page = openSettings();

  pressRow(page, "logout");
  ConfirmDialog* dialog = topDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("question")->text(), text("confirm_logout"));
  // Cancel has the focus by default, so the Return on the next line cancels without moving the
  // focus.
  EXPECT_TRUE(dialog->cancelButton()->hasFocus());
  pressKey(Qt::Key_Return);  // cancel
  EXPECT_EQ(navigator()->top(), page);
  // Lets any posted work run before checking that cancelling left the user and the listeners
  // untouched.
  QCoreApplication::processEvents();
  EXPECT_EQ(store().value(keys::cachedUser), stored);
  EXPECT_TRUE(listeners.heard.isEmpty());

  // A click outside the box is a cancel as well.
  pressRow(page, "logout");
  ASSERT_NE(topDialog(), nullptr);
  // Clicks at (5, 5) on the dialog's grandparent, outside the box, which closes the dialog the
  // same way Cancel does.
  QTest::mouseClick(navigator()->top()->parentWidget()->parentWidget(), Qt::LeftButton, {},
                    QPoint(5, 5));
  EXPECT_EQ(navigator()->top(), page);

  // QPointer becomes null once the page is deleted, which is checked at the end of the test.
  QPointer<SettingPage> alive(page);
  pressRow(page, "logout");
  ASSERT_NE(topDialog(), nullptr);
  // Down moves the focus from Cancel to Confirm.
  pressKey(Qt::Key_Down);
  ASSERT_TRUE(topDialog()->confirmButton()->hasFocus());
  bool closedWhenHeard = false;
  // Records closed_ at the moment the event arrives, to show that the settings page had already
  // closed when listeners heard the log-out.
  Subscription probe = context().events().on<UserLogOutEvent>(
      [&](const UserLogOutEvent&) { closedWhenHeard = closed_; });
  pressKey(Qt::Key_Select);
  // The user is cleared and the page closed right after Select, before any waiting; only the
  // listeners are waited for.
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  EXPECT_TRUE(closed_);
  ASSERT_TRUE(waitFor([&] { return listeners.heard.size() == 2; }));
  EXPECT_EQ(listeners.heard, (QStringList{"logout0", "logout1"}));
  EXPECT_TRUE(closedWhenHeard);
  EXPECT_FALSE(sources->user().has_value());
  EXPECT_TRUE(waitFor([&] { return alive.isNull(); }));
  // After log-out, cachedClient is left holding the session's client marker.
  EXPECT_EQ(store().value(keys::cachedClient), QString::fromLatin1(Session::kClientMarker));
}

TEST_F(SettingsScreens, DeleteAccountOnTheServerThenEveryListenerHears) {
  signUpAndStore(QStringLiteral("doomed@example.com"));
  Listeners listeners(context());
  auto* sources = new PlaySettingPage(context());
  show(sources);
  ASSERT_TRUE(sources->user().has_value());
  ASSERT_TRUE(waitFor([&] { return feedback().busyShown > 0 && !feedback().busyVisible; }));
  SettingPage* page = openSettings();
  pressRow(page, "delete_account");
  ASSERT_NE(topDialog(), nullptr);
  EXPECT_EQ(topDialog()->findChild<QLabel*>("question")->text(), text("confirm_delete_account"));
  EXPECT_TRUE(topDialog()->cancelButton()->hasFocus());
  pressKey(Qt::Key_Down);
  feedback().clear();
  // Space confirms as well as Select. Because feedback was just cleared, busyShown equal to 1
  // means exactly one busy overlay for the delete call.
  pressKey(Qt::Key_Space);
  EXPECT_EQ(feedback().busyShown, 1);
  ASSERT_TRUE(waitFor([&] { return closed_; }));
  EXPECT_FALSE(feedback().busyVisible);
  EXPECT_EQ(feedback().toasts, QStringList{text("delete_account_success")});
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  ASSERT_TRUE(waitFor([&] { return listeners.heard.size() == 2; }));
  EXPECT_EQ(listeners.heard, (QStringList{"delete0", "delete1"}));
  EXPECT_FALSE(sources->user().has_value());

  // The account is gone on the server: logging in again fails there.
  std::optional<CallResult<QString>> login;
  QObject receiver;
  api::userLogin(context(), "doomed@example.com", "secret12", &receiver,
                 [&](CallResult<QString> r) { login = std::move(r); });
  ASSERT_TRUE(waitFor([&] { return login.has_value(); }));
  // Logging in with the deleted account's password is refused by the server, which proves the
  // delete reached it and was not only local.
  EXPECT_EQ(login->status, CallStatus::Refused);
}

TEST_F(SettingsScreens, DeleteRefusedOrUnansweredKeepsTheUser) {
  // A stored user the server does not know: its session is "Nosession".
  const QString ghost = aesEncode(
      test::buildCipher(),
      QStringLiteral(R"({"id":"0123456789abcdef0123456789abcdef","account":"ghost@example.com"})"));
  // The ghost user's record is encrypted as a real stored user is, but the server has no session
  // for it.
  store().set(keys::cachedUser, ghost);
  Listeners listeners(context());
  SettingPage* page = openSettings();
  pressRow(page, "delete_account");
  pressKey(Qt::Key_Down);
  feedback().clear();
  pressKey(Qt::Key_Select);
  EXPECT_EQ(feedback().busyShown, 1);
  ASSERT_TRUE(waitForAnswer());
  QCoreApplication::processEvents();
  // The server refused the ghost's call, yet no toast appears, the stored user stays, and the page
  // stays on top.
  EXPECT_TRUE(feedback().toasts.isEmpty());
  EXPECT_EQ(store().value(keys::cachedUser), ghost);
  EXPECT_EQ(navigator()->top(), page);

  // A refusal shows the server's text: the record read when the screen
  // opened names one account while the store now signs in another.
  signUpAndStore(QStringLiteral("owner@example.com"));
  // The settings screen reads the owner's record when it opens. The intruder signed in next
  // replaces the store but not that record, so the delete that follows is refused by the server.
  SettingPage* ownerPage = openSettings();
  const QString intruder = signUpAndStore(QStringLiteral("intruder@example.com"));
  pressRow(ownerPage, "delete_account");
  pressKey(Qt::Key_Down);
  feedback().clear();
  pressKey(Qt::Key_Select);
  ASSERT_TRUE(waitForAnswer());
  ASSERT_TRUE(waitFor([&] { return !feedback().toasts.isEmpty(); }));
  EXPECT_EQ(feedback().toasts, QStringList{"You can only delete your own account"});
  EXPECT_EQ(store().value(keys::cachedUser), intruder);
  EXPECT_EQ(navigator()->top(), ownerPage);
  // Puts the ghost back so the network-failure part starts from a known stored user.
  store().set(keys::cachedUser, ghost);

  // With the server stopped, the call gets no answer and the network_error toast appears. The next
  // test's SetUp starts the server again.
  server_->stop();
  pressRow(ownerPage, "delete_account");
  pressKey(Qt::Key_Down);
  feedback().clear();
  pressKey(Qt::Key_Select);
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(feedback().toasts, QStringList{text("network_error")});
  EXPECT_EQ(store().value(keys::cachedUser), ghost);
  EXPECT_EQ(navigator()->top(), ownerPage);
  QCoreApplication::processEvents();
  // None of the three failed deletes reached any listener.
  EXPECT_TRUE(listeners.heard.isEmpty());
}

TEST_F(SettingsScreens, AboutShowsTheVersionNameAndTheContactNotice) {
  Settings settings = context().settings();
  settings.versionName = "1.2.3+45";
  context().setSettings(settings);
  SettingPage* page = openSettings();
  pressRow(page, "about");
  auto* about = qobject_cast<AboutPage*>(navigator()->top());
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("version:"));
  EXPECT_FALSE(about->findChild<QLabel*>("logo")->pixmap().isNull());
  // The label starts as the bare prefix and is filled in later. With versionName "1.2.3+45" it
  // shows "version:1.2.3", because the part from "+" on is dropped.
  ASSERT_TRUE(waitFor([&] { return about->versionLabel()->text() != "version:"; }));
  EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("version:1.2.3"));

  ASSERT_TRUE(focusByKeys(about->contactButton(), Qt::Key_Down));
  pressKey(Qt::Key_Select);
  QWidget* alert = navigator()->top();
  ASSERT_EQ(alert->objectName(), QStringLiteral("alertText"));
  EXPECT_EQ(alert->findChild<QLabel*>("message")->text(), text("contact_email"));
  EXPECT_TRUE(alert->findChild<QPushButton*>("confirm")->hasFocus());
  // Return presses the alert's Confirm, which has the focus, and the next line checks that this
  // returns to the about page. The same alert is then opened again and dismissed by a click
  // outside it.
  pressKey(Qt::Key_Return);
  EXPECT_EQ(navigator()->top(), about);

  pressKey(Qt::Key_Select);
  ASSERT_EQ(navigator()->top()->objectName(), QStringLiteral("alertText"));
  QTest::mouseClick(navigator()->top()->parentWidget()->parentWidget(), Qt::LeftButton, {},
                    QPoint(5, 5));
  EXPECT_EQ(navigator()->top(), about);

  ASSERT_TRUE(focusByKeys(about->backButton(), Qt::Key_Up));
  pressKey(Qt::Key_Select);
  EXPECT_EQ(navigator()->top(), page);
}

// Sign up, log out, log in, reset the forgotten password with the mailed
// code, log in with the new one and delete the account, by keys alone.
TEST_F(SettingsScreens, NewUserJourneyByKeyboardAlone) {
  Listeners listeners(context());
  show(new QWidget);
  std::optional<QVariant> result;
  // result is reset before each push, so a later wait sees only the result of the page just
  // pushed.
  auto await = [&](QWidget* page) {
    result.reset();
    navigator()->push(page, [&](const QVariant& r) { result = r; });
  };
  const QString account = QStringLiteral("journey@example.com");

  auto* signup = new SignupPage(context());
  await(signup);
  ASSERT_TRUE(waitFor([&] { return signup->isReady(); }));
  typeIntoFocusedRow(account);  // the e-mail row's edit button has the focus
  fill(signup->passwordRow(), QStringLiteral("first12"));
  press(signup->signupButton());
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  // A successful sign-up closes its page with the new User, and that id must match the session's
  // user.
  const QString id = result->value<User>().id;
  EXPECT_EQ(context().session().user()->id, id);

  auto* settings = new SettingPage(context());
  await(settings);
  ASSERT_TRUE(waitFor([&] { return settings->isReady(); }));
  pressRow(settings, "logout");
  pressKey(Qt::Key_Down);
  pressKey(Qt::Key_Select);
  // The log-out confirmation closes the settings page at once, so there is no need to wait for a
  // result here.
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  ASSERT_TRUE(waitFor([&] { return listeners.heard == QStringList{"logout0", "logout1"}; }));

  auto* login = new LoginPage(context());
  await(login);
  ASSERT_TRUE(waitFor([&] { return login->isReady(); }));
  press(login->forgotButton());
  auto* reset = qobject_cast<ResetPassPage*>(navigator()->top());
  ASSERT_NE(reset, nullptr);
  ASSERT_TRUE(waitFor([&] { return reset->isReady(); }));
  typeIntoFocusedRow(account);
  press(reset->sendButton());
  // A cool-down above zero means the server accepted the request and mailed a code.
  ASSERT_TRUE(waitFor([&] { return reset->coolDown() > 0; }));
  // The test server exposes the code it mailed, so the test can type it in like a user would.
  const QString code = QString::fromStdString(server_->mailedCode(account.toStdString()));
  ASSERT_EQ(code.size(), 6);
  fill(reset->codeRow(), code);
  fill(reset->passwordRow(), QStringLiteral("second12"));
  press(reset->confirmButton());
  // A successful reset goes back to the login page and does not sign anyone in.
  ASSERT_TRUE(waitFor([&] { return navigator()->top() == login; }));
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());

  fill(login->emailRow(), account);
  fill(login->passwordRow(), QStringLiteral("second12"));
  press(login->loginButton());
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  // Logging in with the new password yields the same user id as the sign-up.
  EXPECT_EQ(result->value<User>().id, id);

  auto* again = new SettingPage(context());
  await(again);
  ASSERT_TRUE(waitFor([&] { return again->isReady(); }));
  pressRow(again, "delete_account");
  pressKey(Qt::Key_Down);
  pressKey(Qt::Key_Select);
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  // Four entries in all: the two log-out entries from earlier, then the two delete entries checked
  // by mid(2).
  ASSERT_TRUE(waitFor([&] { return listeners.heard.size() == 4; }));
  EXPECT_EQ(listeners.heard.mid(2), (QStringList{"delete0", "delete1"}));
}

// Every sign-in and sign-out redraws the play-source list's user area and
// deletes the button that had the focus: the keys must still find a control.
TEST_F(SettingsScreens, WelcomeKeepsAFocusedControlWhenItsUserAreaRedraws) {
  const QString account = QStringLiteral("redraw@example.com");
  {
    // The scope ends the silencing before the welcome page is shown, so only the sign-up itself
    // stays off the overlay.
    test::SilentFeedback elsewhere(context());
    QObject receiver;
    bool done = false;
    api::userSignup(context(), account, QStringLiteral("secret12"), &receiver,
                    [&](CallResult<QString>) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  auto* welcome = new WelcomePage(context());
  show(welcome);
  // After each sign-in or sign-out, waits for the welcome page to be on top and for its refetch to
  // be answered. It then lets posted work run and deleted widgets go, requires
  // remoteInvariantBroken to return an empty string, and checks that the focus is on control.
  auto expectFocusOn = [&](QWidget* control, const char* step) {
    ASSERT_TRUE(waitFor([&] { return navigator()->top() == welcome; })) << step;
    // The list of sources is fetched again behind the busy indicator.
    ASSERT_TRUE(waitForAnswer()) << step;
    // What the redraw posted (new controls shown, old ones deleted) has run.
    QTest::qWait(50);
    // Runs deferred deletes now, so the old user-area buttons are gone before the focus is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::remoteInvariantBroken(*navigator()), QString()) << step;
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, control) << step << ": "
                              << (focus ? focus->metaObject()->className() : "nothing") << " "
                              << (focus ? focus->objectName().toStdString() : "");
  };

  // Log in through the user area's login button: the button goes, the add button takes over.
  ASSERT_TRUE(focusByKeys(welcome->loginButton(), Qt::Key_Up) ||
              focusByKeys(welcome->loginButton(), Qt::Key_Right));
  pressKey(Qt::Key_Select);
  auto* login = qobject_cast<LoginPage*>(navigator()->top());
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(waitFor([&] { return login->isReady(); }));
  fill(login->emailRow(), account);
  fill(login->passwordRow(), QStringLiteral("secret12"));
  press(login->loginButton());
  // After log-in, the login button no longer exists, so its accessor returns null.
  ASSERT_TRUE(waitFor([&] { return welcome->loginButton() == nullptr; }));
  expectFocusOn(welcome->addButton(), "after login");

  // Log out through the gear: the gear drawn again takes the focus back.
  ASSERT_TRUE(focusByKeys(welcome->settingButton(), Qt::Key_Up) ||
              focusByKeys(welcome->settingButton(), Qt::Key_Right));
  pressKey(Qt::Key_Select);
  auto* settings = qobject_cast<SettingPage*>(navigator()->top());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(waitFor([&] { return settings->isReady(); }));
  pressRow(settings, "logout");
  pressKey(Qt::Key_Down);
  pressKey(Qt::Key_Select);
  ASSERT_TRUE(waitFor([&] { return welcome->loginButton() != nullptr; }));
  expectFocusOn(welcome->settingButton(), "after log-out");
  // One more key after the redraw must still leave the navigator's invariant intact.
  pressKey(Qt::Key_Up);
  EXPECT_EQ(test::remoteInvariantBroken(*navigator()), QString()) << "a key after log-out";

  // Sign up: the sign-up button goes the same way.
  ASSERT_TRUE(focusByKeys(welcome->signupButton(), Qt::Key_Left, 4));
  pressKey(Qt::Key_Select);
  auto* signup = qobject_cast<SignupPage*>(navigator()->top());
  ASSERT_NE(signup, nullptr);
  ASSERT_TRUE(waitFor([&] { return signup->isReady(); }));
  fill(signup->emailRow(), QStringLiteral("redraw2@example.com"));
  fill(signup->passwordRow(), QStringLiteral("secret12"));
  press(signup->signupButton());
  ASSERT_TRUE(waitFor([&] { return welcome->signupButton() == nullptr; }));
  expectFocusOn(welcome->addButton(), "after sign-up");
}

}  // namespace
}  // namespace velmaro
