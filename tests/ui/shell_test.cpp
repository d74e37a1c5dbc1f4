/*
 * Runs the MyApp shell against a PreferenceStore in a fresh temporary directory per test. start()
 * builds the app on that store, checks it is not ready and has no navigator before it is shown,
 * then waits until it is ready. The tests cover the first page for each stored check-in state, the
 * consent dialog (its delay, texts, keys and the state it stores), the restart after consent, and
 * the privacy link opened through a stub xdg-open on PATH. A last test builds each destination
 * through ScreenMaker without a window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "accounts/privacy_page.h"
#include "accounts/welcome_page.h"
#include "context/app_context.h"
#include "context/screens.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/feedback_overlay.h"
#include "kit/toast.h"
#include "model/channel.h"
#include "model/preference_store.h"
#include "player/home_page.h"
#include "shell/my_app.h"
#include "shell/screen_maker.h"
#include "support/screen_window.h"

namespace velmaro {
namespace {

using test::sendKey;
using test::waitFor;

// A fresh store file for each test, handed to the shell.
class ShellTest : public ::testing::Test {
 protected:
  // Each test gets its own store file, so a check-in state stored by one test never reaches the
  // next.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<PreferenceStore>(dir_.filePath(QStringLiteral("store.sqlite")));
    ASSERT_TRUE(store_->isOpen());
  }
  void TearDown() override {
    // The app is built from the store, so it is destroyed first.
    app_.reset();
    store_.reset();
  }
  MyApp& start() {
    app_ = std::make_unique<MyApp>(*store_);
    app_->resize(1280, 748);
    EXPECT_FALSE(app_->isReady());
    // Before show there is no navigator; readiness and the first page come only after the window
    // is shown.
    EXPECT_EQ(app_->navigator(), nullptr);  // only the dark box so far
    app_->show();
    app_->activateWindow();
    // EXPECT rather than ASSERT, because start has to return the app even when the wait runs out.
    EXPECT_TRUE(waitFor([&] { return app_->isReady(); }));
    return *app_;
  }
  // Toasts are looked up each time, so the count always reflects the app that is running.
  ToastOverlay* toasts() const { return app_->findChild<ToastOverlay*>(); }

  QTemporaryDir dir_;
  std::unique_ptr<PreferenceStore> store_;
  std::unique_ptr<MyApp> app_;
};

TEST_F(ShellTest, FirstScreenFollowsTheStartState) {
  struct Case {
    std::optional<qint64> state;
    const char* page;
  };
  // Missing and 0 both give the privacy page, 1 the welcome page, and 2 and 7 the home page.
  const Case cases[] = {{std::nullopt, "velmaro::PrivacyPage"},
                        {0, "velmaro::PrivacyPage"},
                        {1, "velmaro::WelcomePage"},
                        {2, "velmaro::HomePage"},
                        {7, "velmaro::HomePage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.state) {
      store_->set(keys::checkInState, *c.state);
    } else {
      store_->remove(keys::checkInState);
    }
    MyApp& app = start();
    // With no stored value, startState reports 0.
    EXPECT_EQ(app.startState(), c.state.value_or(0));
    ASSERT_NE(app.navigator(), nullptr);
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_STREQ(app.navigator()->top()->metaObject()->className(), c.page);
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Velmaro"));
    // Dropped inside the loop, so the next case starts a new app that reads the updated store.
    app_.reset();
  }
}

TEST_F(ShellTest, ConsentDialogAppearsAfterADelayAndOnlyAgreeEndsIt) {
  // The page's delay starts while the window gets ready, so the clock starts
  // before the window: started after it, a slow start on a loaded machine
  // would make the delay look shorter than it is.
  QElapsedTimer sinceShown;
  sinceShown.start();
  MyApp& app = start();
  auto* privacy = qobject_cast<PrivacyPage*>(app.navigator()->top());
  ASSERT_NE(privacy, nullptr);
  ASSERT_TRUE(waitFor([&] { return privacy->dialog() != nullptr; }));
  // Measured from before start, so the elapsed time includes any slow start and cannot come out
  // shorter than the page's delay.
  EXPECT_GE(sinceShown.elapsed(), PrivacyPage::kDialogDelayMs);
  QWidget* dialog = privacy->dialog();
  EXPECT_TRUE(app.navigator()->isDialog(dialog));

  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(),
            app_->context().messages().lookup("privacy"));
  const QString paragraph = dialog->findChild<QLabel*>(QStringLiteral("paragraph"))->text();
  for (const char* key : {"read_privacy", "privacy_policy", "understanding_rights"}) {
    // The paragraph is rich text, so each message appears HTML-escaped inside it.
    EXPECT_TRUE(paragraph.contains(app_->context().messages().lookup(key).toHtmlEscaped())) << key;
  }
  auto* disagree = dialog->findChild<QPushButton*>(QStringLiteral("disagree"));
  auto* agree = dialog->findChild<QPushButton*>(QStringLiteral("agree"));
  EXPECT_EQ(disagree->text(), app_->context().messages().lookup("disagree"));
  EXPECT_EQ(agree->text(), app_->context().messages().lookup("agree"));
  EXPECT_LT(disagree->x(), agree->x());

  // Neither a click outside nor Escape closes it.
  QTest::mouseClick(dialog->parentWidget()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  sendKey(Qt::Key_Escape);
  EXPECT_TRUE(app.navigator()->contains(dialog));

  // Disagree, any number of times: a toast each time, the dialog stays.
  ASSERT_EQ(QApplication::focusWidget(), disagree);
  // Three activation keys on "disagree" add three toasts, and the state stays unset.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Select), int(Qt::Key_Space)}) sendKey(key);
  ASSERT_EQ(toasts()->toasts().size(), 3);
  for (QLabel* t : toasts()->toasts())
    EXPECT_EQ(t->text(), app_->context().messages().lookup("you_need_to_agree"));
  EXPECT_TRUE(app.navigator()->contains(dialog));
  EXPECT_EQ(store_->get(keys::checkInState), std::nullopt);

  // Agree by remote: Right to it, then Select.
  sendKey(Qt::Key_Right);
  ASSERT_EQ(QApplication::focusWidget(), agree);
  // The native Select code on "agree" stores state 1; depth stays 1 because the welcome page
  // replaces the privacy page instead of stacking on it.
  sendKey(0, false, 0xff60);
  EXPECT_EQ(store_->get(keys::checkInState), std::optional<qint64>(1));
  EXPECT_EQ(app.navigator()->depth(), 1);
  EXPECT_NE(qobject_cast<WelcomePage*>(app.navigator()->top()), nullptr);
}

TEST_F(ShellTest, AfterConsentARestartOpensThePlaySourceList) {
  MyApp& app = start();
  auto* privacy = qobject_cast<PrivacyPage*>(app.navigator()->top());
  ASSERT_TRUE(waitFor([&] { return privacy->dialog() != nullptr; }));
  // Agreeing with a direct click stores state 1, so the second start opens the welcome page.
  privacy->dialog()->findChild<QPushButton*>(QStringLiteral("agree"))->click();
  app_.reset();
  MyApp& again = start();
  EXPECT_NE(qobject_cast<WelcomePage*>(again.navigator()->top()), nullptr);
}

TEST_F(ShellTest, PrivacyLinkOpensTheBrowserOrSaysFailed) {
  // xdg-open is what the platform opener runs; one that records its argument
  // stands for a browser, none at all for a platform that says no.
  QTemporaryDir bin;
  const QString record = bin.filePath(QStringLiteral("opened.txt"));
  QFile script(bin.filePath(QStringLiteral("xdg-open")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The stub writes its first argument with printf '%s' and no newline, so the file holds exactly
  // the opened address.
  script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Puts PATH back in its destructor, even when an ASSERT leaves the test early.
  struct RestorePath {
    QByteArray path = qgetenv("PATH");
    ~RestorePath() { qputenv("PATH", path); }
  } restorePath;

  MyApp& app = start();
  auto* privacy = qobject_cast<PrivacyPage*>(app.navigator()->top());
  ASSERT_TRUE(waitFor([&] { return privacy->dialog() != nullptr; }));
  auto* paragraph = privacy->dialog()->findChild<QLabel*>(QStringLiteral("paragraph"));

  // By remote: Up from the actions to the paragraph, Select on its link.
  qputenv("PATH", QFile::encodeName(dir_.path()));
  sendKey(Qt::Key_Up);
  ASSERT_EQ(QApplication::focusWidget(), paragraph);
  sendKey(Qt::Key_Select);
  ASSERT_EQ(toasts()->toasts().size(), 1);
  EXPECT_EQ(toasts()->toasts().first()->text(), QStringLiteral("failed"));

  qputenv("PATH", QFile::encodeName(bin.path()));
  // The signal is emitted directly; success adds no toast, so the count stays 1.
  emit paragraph->linkActivated(QStringLiteral("privacy"));
  qputenv("PATH", restorePath.path);
  EXPECT_EQ(toasts()->toasts().size(), 1);
  ASSERT_TRUE(waitFor([&] { return QFile::exists(record) && QFile(record).size() > 0; }));
  QFile opened(record);
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  // The stub received exactly the privacy_url message.
  EXPECT_EQ(QString::fromUtf8(opened.readAll()), app_->context().messages().lookup("privacy_url"));
  // Opening the link leaves the dialog open.
  EXPECT_TRUE(app.navigator()->contains(privacy->dialog()));
}

// Each destination is made by the shell's one maker, as its own page.
TEST_F(ShellTest, TheMakerMakesEachDestinationsPage) {
  // A context with its own ScreenMaker, no window: each case calls one Screens method and checks
  // the class of the page it gets.
  AppContext context(*store_, Settings::fromBuild(), std::nullopt);
  ScreenMaker maker(context);
  context.setScreens(&maker);
  MyChannelList source;
  // The edit page needs a source; its lambda is the only one that captures, by reference.
  source.id = QStringLiteral("7");
  struct Case {
    std::function<QWidget*(Screens&)> make;
    const char* page;
  };
  const Case cases[] = {
      {[](Screens& s) { return s.privacy(); }, "velmaro::PrivacyPage"},
      {[](Screens& s) { return s.welcome(); }, "velmaro::WelcomePage"},
      {[](Screens& s) { return s.login(); }, "velmaro::LoginPage"},
      {[](Screens& s) { return s.signup(); }, "velmaro::SignupPage"},
      {[](Screens& s) { return s.resetPass(); }, "velmaro::ResetPassPage"},
      {[](Screens& s) { return s.launcher(); }, "velmaro::HomePage"},
      {[](Screens& s) { return s.addPlaySource(); }, "velmaro::ChannelListAddPage"},
      {[&](Screens& s) { return s.editPlaySource(source); }, "velmaro::ChannelListEditPage"},
      {[](Screens& s) { return s.playSetting(); }, "velmaro::PlaySettingPage"},
      {[](Screens& s) { return s.setting(); }, "velmaro::SettingPage"},
      {[](Screens& s) { return s.about(); }, "velmaro::AboutPage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // The test owns each page it makes and deletes it at the end of the iteration.
    const std::unique_ptr<QWidget> made(c.make(context.screens()));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->metaObject()->className(), c.page);
  }
}

}  // namespace
}  // namespace velmaro
