// The login, sign-up and reset-password screens driven by keys against the
// real server on loopback.
#include <QAbstractScrollArea>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <optional>

#include "accounts/account_checks.h"
#include "accounts/login_page.h"
#include "accounts/reset_pass_page.h"
#include "accounts/signup_page.h"
#include "accounts_support.h"
#include "context/app_context.h"
#include "context/session.h"
#include "model/cipher_text.h"
#include "model/user.h"
#include "remote_invariant.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "tool/server_api.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

namespace op = velmaro::protocol::op;

using test::focusByKeys;
using test::pressKey;
using test::waitFor;

// One server process serves the whole suite; each test points the context at it again in SetUp.
class AccountScreens : public test::AccountScreenTest {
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

  // Opens page above a plain first screen and records what it closes with.
  template <typename Page, typename... Args>
  Page* open(Args&&... args) {
    // The plain widget is shown first, so the page opens above another screen.
    auto* below = new QWidget;
    show(below);
    auto* page = new Page(context(), std::forward<Args>(args)...);
    // Cleared before each push, so a result recorded by an earlier page cannot pass a later check;
    // the callback stores what the page closes with, and an invalid QVariant when it closes
    // without a result.
    result_.reset();
    navigator()->push(page, [this](const QVariant& r) { result_ = r; });
    // Tests press keys right after open returns, so the page must be ready before it is handed
    // back.
    EXPECT_TRUE(waitFor([page] { return page->isReady(); }));
    return page;
  }

  // Signs an account up directly, as another device would have.
  QString signUpDirectly(const QString& account, const QString& password) {
    std::optional<CallResult<QString>> result;
    test::SilentFeedback elsewhere(context());
    // waitFor blocks until the callback has run, so neither the receiver nor the lambda's
    // reference to result outlives this function.
    QObject receiver;
    api::userSignup(context(), account, password, &receiver,
                    [&](CallResult<QString> r) { result = std::move(r); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result && result->succeeded());
    return result ? result->value : QString();
  }
  QString loginDirectly(const QString& account, const QString& password) {
    std::optional<CallResult<QString>> result;
    test::SilentFeedback elsewhere(context());
    QObject receiver;
    api::userLogin(context(), account, password, &receiver,
                   [&](CallResult<QString> r) { result = std::move(r); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    // An empty string means the login was refused; the reset test uses this to tell the old
    // password from the new.
    return result && result->succeeded() ? result->value : QString();
  }

  static test::ServerProcess* server_;
  std::optional<QVariant> result_;
};

test::ServerProcess* AccountScreens::server_ = nullptr;

TEST_F(AccountScreens, LoginStartsOnTheEmailRowAndArrowsWalkTheControls) {
  LoginPage* page = open<LoginPage>();
  EXPECT_TRUE(page->emailRow()->editButton()->hasFocus());
  pressKey(Qt::Key_Down);
  EXPECT_TRUE(page->passwordRow()->editButton()->hasFocus());
  pressKey(Qt::Key_Down);
  EXPECT_TRUE(page->forgotButton()->hasFocus());
  pressKey(Qt::Key_Down);
  EXPECT_TRUE(page->loginButton()->hasFocus());
  pressKey(Qt::Key_Up);
  EXPECT_TRUE(page->forgotButton()->hasFocus());
  ASSERT_TRUE(focusByKeys(page->emailRow()->editButton(), Qt::Key_Up));
  pressKey(Qt::Key_Left);
  EXPECT_TRUE(page->backButton()->hasFocus());
  // A click on an empty part of the screen takes the focus away.
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 20, page->height() - 20));
  EXPECT_FALSE(page->isAncestorOf(QApplication::focusWidget()));
}

// Left then Right from the e-mail row: the scroll area around the rows is no
// focus stop, so the focus comes back to a control drawn focused.
template <typename Page>
void leftThenRightFromTheEmailRow(Page* page, AppNavigator& navigator) {
  ASSERT_TRUE(focusByKeys(page->emailRow()->editButton(), Qt::Key_Up));
  pressKey(Qt::Key_Left);
  EXPECT_TRUE(page->backButton()->hasFocus());
  pressKey(Qt::Key_Right);
  QWidget* focus = QApplication::focusWidget();
  // An empty string means the invariant holds; anything else describes how it broke.
  EXPECT_EQ(test::remoteInvariantBroken(navigator), QString());
  EXPECT_TRUE(focus != nullptr && page->isAncestorOf(focus));
  // Focus landing on the scroll area itself would be a stop with no control drawn focused.
  EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focus), nullptr);
}

TEST_F(AccountScreens, LeftThenRightFromTheEmailRowLandsOnAVisibleControl) {
  leftThenRightFromTheEmailRow(open<LoginPage>(), *navigator());
  leftThenRightFromTheEmailRow(open<SignupPage>(), *navigator());
  leftThenRightFromTheEmailRow(open<ResetPassPage>(), *navigator());
}

TEST_F(AccountScreens, LoginChecksInOrderAndSendsOnlyWhatPasses) {
  struct Case {
    QString account, password;
    const char* toastKey;  // nullptr: the request goes to the server
  };
  // The account is checked before the password. Passwords of 6 and 10 characters pass the local
  // checks and reach the server; 5 and 11 are refused on the device with the same toast as a wrong
  // password.
  const Case cases[] = {
      {"", "", "username_is_incorrect"},
      {"nobody", "", "username_is_incorrect"},
      {"nobody@x.com", "", "password_cannot_be_empty"},
      {"nobody@x.com", "12345", "password_is_incorrect"},
      {"nobody@x.com", "12345678901", "password_is_incorrect"},
      {"nobody@x.com", "123456", nullptr},
      {"nobody@x.com", "1234567890", nullptr},
  };
  LoginPage* page = open<LoginPage>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account.toStdString() + " / " + c.password.toStdString());
    fill(page->emailRow(), c.account);
    fill(page->passwordRow(), c.password);
    feedback().clear();
    press(page->loginButton());
    // Refused on the device: one toast, and no busy indicator because nothing was sent.
    if (c.toastKey != nullptr) {
      EXPECT_EQ(feedback().toasts, QStringList{text(c.toastKey)});
      EXPECT_EQ(feedback().busyShown, 0);
    } else {
      // Sent: the busy indicator shows once, then the server refuses the unknown account.
      EXPECT_EQ(feedback().busyShown, 1);
      ASSERT_TRUE(waitForAnswer());
      ASSERT_TRUE(waitFor([&] { return !feedback().toasts.isEmpty(); }));
      // The server's own words, unchanged.
      EXPECT_EQ(feedback().toasts, QStringList{"Account or password is incorrect"});
    }
    // No case closes the screen or caches a user.
    EXPECT_FALSE(result_.has_value());
    EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  }
  // The password row shows one mask per character, never the characters.
  fill(page->passwordRow(), "  secret1  ");
  EXPECT_EQ(page->passwordRow()->value(), QStringLiteral("secret1"));
  EXPECT_EQ(page->passwordRow()->valueLabel()->text(), QString(7, QChar(0x2022)));
}

TEST_F(AccountScreens, SignupThenLoginStoreExactlyTheAnswersUserText) {
  SignupPage* signup = open<SignupPage>();
  // Unlike the login screen, sign-up names an empty account with its own toast; each case must
  // stop at its check without sending.
  for (const auto& [account, password, key] :
       {std::tuple{"", "", "username_cannot_be_empty"},
        std::tuple{"a@new.com", "", "username_is_incorrect"},
        std::tuple{"new.user@example.com", "", "password_cannot_be_empty"},
        std::tuple{"new.user@example.com", "12345", "password_length_needs_to_be_6-10"}}) {
    fill(signup->emailRow(), account);
    fill(signup->passwordRow(), password);
    feedback().clear();
    press(signup->signupButton());
    EXPECT_EQ(feedback().toasts, QStringList{text(key)}) << account << " / " << password;
    EXPECT_EQ(feedback().busyShown, 0);
  }
  fill(signup->passwordRow(), "secret12");
  feedback().clear();
  // QPointer turns null once the page is deleted, which shows that the screen closed itself after
  // success.
  QPointer<SignupPage> alive(signup);
  press(signup->signupButton());
  ASSERT_TRUE(waitFor([&] { return result_.has_value(); }));
  EXPECT_EQ(feedback().toasts, QStringList{text("signup_login_succeeded")});
  ASSERT_TRUE(result_->canConvert<User>());
  const User user = result_->value<User>();
  EXPECT_EQ(user.account, QStringLiteral("new.user@example.com"));
  EXPECT_FALSE(feedback().busyVisible);
  EXPECT_TRUE(waitFor([&] { return alive.isNull(); }));
  EXPECT_EQ(store().value(keys::cachedClient), QString::fromLatin1(Session::kClientMarker));
  const QString stored = store().value(keys::cachedUser);
  // The server enciphers the same record the same way each time, so a fresh
  // login answer is the text the sign-up answer carried.
  EXPECT_EQ(stored, loginDirectly("new.user@example.com", "secret12"));
  // The stored text must decipher to the same user the screen closed with.
  EXPECT_EQ(Session::userOf(context().cipher(), stored)->id, user.id);

  // Signing up the same address again: the server's refusal is shown as sent.
  store().remove(keys::cachedUser);
  SignupPage* again = open<SignupPage>();
  fill(again->emailRow(), "new.user@example.com");
  fill(again->passwordRow(), "secret12");
  feedback().clear();
  press(again->signupButton());
  ASSERT_TRUE(waitForAnswer());
  ASSERT_TRUE(waitFor([&] { return !feedback().toasts.isEmpty(); }));
  EXPECT_EQ(feedback().toasts, QStringList{"This account already exists"});
  EXPECT_FALSE(result_.has_value());
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());

  LoginPage* login = open<LoginPage>();
  fill(login->emailRow(), "new.user@example.com");
  fill(login->passwordRow(), "secret12");
  feedback().clear();
  press(login->loginButton());
  ASSERT_TRUE(waitFor([&] { return result_.has_value(); }));
  EXPECT_EQ(feedback().toasts, QStringList{text("login_succeeded")});
  EXPECT_EQ(result_->value<User>().id, user.id);
  // The login answer's stored text is the same as the one the sign-up stored.
  EXPECT_EQ(store().value(keys::cachedUser), stored);
}

// A success answer whose user cannot be read signs nobody in, so it is not
// called a success: network_error, nothing stored, the screen stays open.
TEST_F(AccountScreens, SuccessOnlyOnceTheAnswersUserIsReadAndStored) {
  // A stub takes the real server's place here, so the answer bodies can be made unreadable on
  // purpose.
  test::HttpTestServer stub;
  useServer(stub.url("/api/v1/"));
  // Four user fields: empty, plain text, an enciphered JSON array instead of an object, and an
  // enciphered object holding only a numeric id and an account.
  const std::string unreadable[] = {
      "",
      "not enciphered at all",
      aesEncode(test::buildCipher(), QStringLiteral("[\"a list\"]")).toStdString(),
      aesEncode(test::buildCipher(), QStringLiteral("{\"id\":7,\"account\":\"x@example.com\"}"))
          .toStdString(),
  };
  for (const std::string& user : unreadable) {
    const QJsonObject fields{{QStringLiteral("succeed"), 1},
                             {QStringLiteral("error_desc"), QString()},
                             {QStringLiteral("user"), QString::fromStdString(user)}};
    const std::string answer = QJsonDocument(fields).toJson().toStdString();
    // Each unreadable body is tried on both login and sign-up, eight runs in all.
    for (const char* operation : {op::kUserLogin, op::kUserSignup}) {
      SCOPED_TRACE(std::string(operation) + " with user '" + user + "'");
      stub.serve(std::string("/api/v1/") + operation,
                 {200, answer, "application/json; charset=utf-8"});
      AccountForm* page = nullptr;
      QPushButton* action = nullptr;
      if (std::string_view(operation) == op::kUserLogin) {
        auto* login = open<LoginPage>();
        page = login;
        action = login->loginButton();
        fill(login->emailRow(), "someone@example.com");
        fill(login->passwordRow(), "secret12");
      } else {
        auto* signup = open<SignupPage>();
        page = signup;
        action = signup->signupButton();
        fill(signup->emailRow(), "someone@example.com");
        fill(signup->passwordRow(), "secret12");
      }
      feedback().clear();
      press(action);
      ASSERT_TRUE(waitForAnswer());
      ASSERT_TRUE(waitFor([&] { return !feedback().toasts.isEmpty(); }));
      EXPECT_EQ(feedback().toasts, QStringList{text("network_error")});
      EXPECT_FALSE(result_.has_value());
      EXPECT_TRUE(navigator()->contains(page));
      EXPECT_FALSE(store().get(keys::cachedUser).has_value());
      EXPECT_FALSE(store().get(keys::cachedClient).has_value());
      // The page is finished by hand because a failed answer leaves it open, and the next run
      // opens a fresh one.
      navigator()->finish(page);
    }
  }
}

// Another context in the same process (another window on another store, in
// Chinese): each screen tells the context it was made with, whichever context
// was made last.
TEST_F(AccountScreens, EachScreenTellsTheContextItWasMadeWith) {
  LoginPage* page = open<LoginPage>();
  QTemporaryDir otherDir;
  PreferenceStore otherStore(otherDir.filePath(QStringLiteral("store.db")));
  // The other context has its own store and a Chinese locale, so its messages differ from the
  // fixture's.
  AppContext other(otherStore, Settings::fromBuild(), QLocale(QLocale::Chinese, QLocale::China));
  struct Toasts final : Feedback {
    void showToast(const QString& text) override { shown << text; }
    void showBusy() override {}
    void dismissBusy() override {}
    QStringList shown;
  } otherToasts;
  other.setFeedback(&otherToasts);
  // Built on the stack with the other context and never pushed; it only has to answer a click.
  LoginPage otherPage(other);
  feedback().clear();
  // Both rows are empty, so both pages refuse locally, each through the feedback of the context it
  // was made with.
  page->loginButton()->click();
  otherPage.loginButton()->click();
  EXPECT_EQ(feedback().toasts, QStringList{text("username_is_incorrect")});
  EXPECT_EQ(otherToasts.shown, QStringList{other.messages().lookup("username_is_incorrect")});
  // Differing texts show that neither page used the context made last.
  EXPECT_NE(otherToasts.shown, feedback().toasts);
}

TEST_F(AccountScreens, NetworkErrorWhenTheServerIsDown) {
  LoginPage* page = open<LoginPage>();
  fill(page->emailRow(), "someone@example.com");
  fill(page->passwordRow(), "secret12");
  // The server is stopped after the rows are filled; the next test's SetUp starts it again.
  server_->stop();
  feedback().clear();
  press(page->loginButton());
  // The local checks pass, so the request is sent and the busy indicator shows once before the
  // failure.
  EXPECT_EQ(feedback().busyShown, 1);
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(feedback().toasts, QStringList{text("network_error")});
  EXPECT_FALSE(result_.has_value());
  EXPECT_TRUE(navigator()->contains(page));
  // The values stay for another try.
  EXPECT_EQ(page->emailRow()->value(), QStringLiteral("someone@example.com"));
}

TEST_F(AccountScreens, BackClosesWithoutAResultAndResetLeavesLoginValuesAlone) {
  LoginPage* page = open<LoginPage>();
  fill(page->emailRow(), "keep@example.com");
  // Forgot opens the reset screen above the login screen.
  press(page->forgotButton());
  auto* reset = qobject_cast<ResetPassPage*>(navigator()->top());
  ASSERT_NE(reset, nullptr);
  ASSERT_TRUE(waitFor([reset] { return reset->isReady(); }));
  EXPECT_TRUE(reset->emailRow()->editButton()->hasFocus());
  // The reset screen's e-mail row starts empty; the login screen's value is not copied over.
  EXPECT_EQ(reset->emailRow()->value(), QString());
  press(reset->backButton());
  EXPECT_EQ(navigator()->top(), page);
  EXPECT_EQ(page->emailRow()->value(), QStringLiteral("keep@example.com"));
  EXPECT_FALSE(result_.has_value());
  press(page->backButton());
  ASSERT_TRUE(result_.has_value());
  // Closing with back still calls the callback, with an invalid QVariant as the result.
  EXPECT_FALSE(result_->isValid());
}

// A hand-driven clock for the cool-down; counts the timers alive.
struct ManualClock {
  // Each Timer counts itself in alive while it exists, so a test can see whether the page
  // destroyed its timer.
  struct Timer final : PeriodicTimer {
    explicit Timer(ManualClock* clock) : clock(clock) { ++clock->alive; }
    ~Timer() override {
      --clock->alive;
      // Leaving running on destruction keeps advanceOneSecond from calling a deleted timer.
      clock->running.removeOne(this);
    }
    void start(int periodMs, std::function<void()> tick) override {
      // The page must ask for a one-second period; any other period fails here.
      EXPECT_EQ(periodMs, 1000);
      onTick = std::move(tick);
      clock->running.append(this);
    }
    ManualClock* clock;
    std::function<void()> onTick;
  };
  void advanceOneSecond() {
    // Iterates over a copy because a tick may destroy its timer, which removes it from running.
    for (Timer* timer : QList<Timer*>(running)) {
      const std::function<void()> tick = timer->onTick;  // the tick may end its timer
      tick();
    }
  }
  int alive = 0;
  QList<Timer*> running;
};

TEST_F(AccountScreens, ResetWithTheMailedCodeAndCoolDownOnAnInjectedClock) {
  // The account must exist, or the send request would not mail a code.
  signUpDirectly("forgetful@example.com", "oldpass1");
  ManualClock clock;
  // The factory makes the page's cool-down timer tick only when the test advances the clock.
  ResetPassPage* page =
      open<ResetPassPage>([&clock] { return std::make_unique<ManualClock::Timer>(&clock); });
  const QString sendText = text("send_verification_code");
  for (const auto& [account, key] : {std::pair{"", "username_cannot_be_empty"},
                                     std::pair{"forgetful@example", "username_is_incorrect"}}) {
    fill(page->emailRow(), account);
    feedback().clear();
    press(page->sendButton());
    EXPECT_EQ(feedback().toasts, QStringList{text(key)});
    EXPECT_EQ(page->sendButton()->text(), sendText);
    // A refusal on the device starts no cool-down and makes no timer.
    EXPECT_EQ(clock.alive, 0);
  }
  // Confirming checks come in their order even before any code was asked for.
  fill(page->emailRow(), "forgetful@example.com");
  feedback().clear();
  press(page->confirmButton());
  EXPECT_EQ(feedback().toasts, QStringList{text("verification_code_cannot_be_empty")});

  feedback().clear();
  press(page->sendButton());
  // The count starts at 60 once the server has accepted the send.
  ASSERT_TRUE(waitFor([&] { return page->sendButton()->text() == QStringLiteral("60"); }));
  EXPECT_EQ(feedback().toasts, QStringList{text("verification_code_has_been_sent")});
  EXPECT_EQ(clock.alive, 1);
  const QString code = QString::fromStdString(server_->mailedCode("forgetful@example.com"));
  ASSERT_EQ(code.size(), 6);
  // Recorded so that the end of the count can show no press during the cool-down mailed another
  // code.
  const int mails = server_->mailCount();

  clock.advanceOneSecond();
  EXPECT_EQ(page->sendButton()->text(), QStringLiteral("59"));
  // Presses during the cool-down do nothing at all.
  feedback().clear();
  press(page->sendButton());
  EXPECT_EQ(feedback().busyShown, 0);
  EXPECT_TRUE(feedback().toasts.isEmpty());
  EXPECT_EQ(clock.alive, 1);
  // After the ticks to 59 and then 58 down to 1, the sixtieth tick reaches 0: the button reads its
  // send text again and the timer is destroyed.
  for (int left = 58; left >= 1; --left) {
    clock.advanceOneSecond();
    ASSERT_EQ(page->sendButton()->text(), QString::number(left));
  }
  EXPECT_EQ(clock.alive, 1);
  clock.advanceOneSecond();
  EXPECT_EQ(page->sendButton()->text(), sendText);
  EXPECT_EQ(clock.alive, 0);
  EXPECT_EQ(server_->mailCount(), mails);

  // The code, the password and its 6-to-10 length are checked in that order, all on the device.
  for (const auto& [typed, password, key] :
       {std::tuple{"", "newpass1", "verification_code_cannot_be_empty"},
        std::tuple{"123456", "", "password_cannot_be_empty"},
        std::tuple{"123456", "12345", "password_length_needs_to_be_6-10"},
        std::tuple{"123456", "12345678901", "password_length_needs_to_be_6-10"}}) {
    fill(page->codeRow(), typed);
    fill(page->passwordRow(), password);
    feedback().clear();
    press(page->confirmButton());
    EXPECT_EQ(feedback().toasts, QStringList{text(key)}) << typed << " / " << password;
    EXPECT_EQ(feedback().busyShown, 0);
  }
  // A wrong code reaches the server, which refuses it.
  fill(page->codeRow(), code == "000000" ? "111111" : "000000");
  fill(page->passwordRow(), "newpass1");
  feedback().clear();
  press(page->confirmButton());
  ASSERT_TRUE(waitForAnswer());
  ASSERT_TRUE(waitFor([&] { return !feedback().toasts.isEmpty(); }));
  EXPECT_EQ(feedback().toasts, QStringList{"Verification code is incorrect or has expired"});
  EXPECT_TRUE(navigator()->contains(page));

  QPointer<ResetPassPage> alive(page);
  fill(page->codeRow(), code);
  feedback().clear();
  press(page->confirmButton());
  ASSERT_TRUE(waitFor([&] { return alive.isNull(); }));
  EXPECT_EQ(feedback().toasts, QStringList{text("password_reset_successful")});
  ASSERT_TRUE(result_.has_value());
  EXPECT_FALSE(result_->isValid());
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  // After the reset the old password is refused and the new one accepted.
  EXPECT_TRUE(loginDirectly("forgetful@example.com", "oldpass1").isEmpty());
  EXPECT_FALSE(loginDirectly("forgetful@example.com", "newpass1").isEmpty());
}

TEST_F(AccountScreens, ClosingTheResetScreenStopsItsCoolDown) {
  signUpDirectly("leaver@example.com", "oldpass1");
  ManualClock clock;
  ResetPassPage* page =
      open<ResetPassPage>([&clock] { return std::make_unique<ManualClock::Timer>(&clock); });
  fill(page->emailRow(), "leaver@example.com");
  press(page->sendButton());
  // The timer is made only after the server answers the send, hence the wait.
  ASSERT_TRUE(waitFor([&] { return clock.alive == 1; }));
  clock.advanceOneSecond();
  press(page->backButton());
  // Back destroys the page, and its timer with it.
  EXPECT_TRUE(waitFor([&] { return clock.alive == 0; }));

  // Reopened, the screen offers a new code at once; the real one-second timer
  // runs the count-down here.
  ResetPassPage* again = open<ResetPassPage>();
  EXPECT_EQ(again->sendButton()->text(), text("send_verification_code"));
  EXPECT_EQ(again->coolDown(), 0);
}

TEST_F(AccountScreens, TheRealTimerCountsDownOncePerTick) {
  signUpDirectly("ticker@example.com", "oldpass1");
  ResetPassPage* page = open<ResetPassPage>();
  fill(page->emailRow(), "ticker@example.com");
  press(page->sendButton());
  // First wait for the count to start at 60, then for one real tick to lower it.
  ASSERT_TRUE(waitFor([&] { return page->coolDown() == 60; }));
  ASSERT_TRUE(waitFor([&] { return page->coolDown() < 60; }));
  // The button shows whatever count the page holds after that tick.
  EXPECT_EQ(page->sendButton()->text(), QString::number(page->coolDown()));
}

}  // namespace
}  // namespace velmaro
