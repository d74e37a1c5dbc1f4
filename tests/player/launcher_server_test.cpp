// The launcher's session check against the real velmaro-server: what the
// server's administrator publishes (an update, a kick-out) reaches the player
// through the store, and a server that stops answering logs the user out.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include "context/session.h"
#include "kit/update_dialog.h"
#include "model/cipher_text.h"
#include "page_support.h"
#include "player/home_page.h"
#include "player_media.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "support/server_process.h"
#include "tool/request.h"
#include "tool/server_api.h"
#include "velmaro/settings.h"

namespace velmaro::test {
namespace {

class LauncherServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << "velmaro-server did not start";
    serveMedia(media_, playerMedia());
    // A live channel never ends: a VOD one that ends while the test waits for
    // the check moves on to the next channel, and the player screen the test
    // holds is then gone.
    serveMediaAsLive(media_, playerMedia());
    setup_.engineFactory = mpvEngines();
    setup_.settings.apiBaseUrl = server_.url("/api/v1/");
    setup_.launcherTimings.sessionCheckMs = 200;
    // Long enough for the launcher's check to be answered (or to time out) first.
    setup_.playerTimings.sessionFlagCheckMs = 6000;
  }

  // A new account signed up on the server and stored as the login stores it,
  // with the cached channels of a source already opened.
  void signUpAndPrepare(PlayerWindow& w) {
    static int accounts = 0;
    account_ = QStringLiteral("viewer%1.%2@example.org")
                   .arg(QCoreApplication::applicationPid())
                   .arg(++accounts);
    std::optional<CallResult<QString>> user;
    QObject receiver;
    api::userSignup(w.context, account_, QStringLiteral("secret-pass-1"), &receiver,
                    [&](CallResult<QString> r) { user = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return user.has_value(); }));
    ASSERT_TRUE(user->succeeded());
    w.store->set(keys::cachedUser, user->value);
    w.store->set(keys::cachedClient, QString::fromLatin1(Session::kClientMarker));
    w.store->set(keys::checkInState, 2);
    const QString red = QString::fromStdString(media_.url("/red/index.m3u8"));
    const QString groups =
        QStringLiteral(R"([{"name":"news","channels":[{"name":"red","urls":"%1"}]}])").arg(red);
    w.store->set(keys::cachedChannelLists, aesEncode(test::buildCipher(), groups));
  }
  // The check raised `flag`; the launcher then logs out to the welcome page
  // and clears the user and the flag.
  void expectLoggedOutBy(PlayerWindow& w, const IntKey& flag) {
    ASSERT_TRUE(waitFor([&] { return w.store->value(flag) == 1; }));
    ASSERT_TRUE(waitFor(
        [&] { return w.navigator->depth() == 1 && !qobject_cast<HomePage*>(w.navigator->top()); }));
    EXPECT_EQ(w.navigator->top()->metaObject()->className(), std::string("velmaro::WelcomePage"));
    EXPECT_EQ(w.store->get(keys::cachedUser), std::nullopt);
    EXPECT_EQ(w.store->get(flag), std::nullopt);
    EXPECT_EQ(w.store->value(keys::checkInState), 1);
  }
  MediaPlayerPage* launch(PlayerWindow& w) {
    w.navigator->replace(new HomePage(w.context));
    EXPECT_TRUE(waitFor([&] { return w.player() != nullptr; })) << "no player after the launch";
    return w.player();
  }

  ServerProcess server_;
  HttpTestServer media_;
  PlayerSetup setup_;
  QString account_;
};

TEST_F(LauncherServerTest, PublishedUpdateOpensTheUpdateDialogOnThePlayer) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced" : "optional");
    std::vector<std::string> publish{"publish-update", "--url", "https://example.org/download",
                                     "--type", forced ? "major" : "minor"};
    if (forced) publish.push_back("--forced");
    ASSERT_TRUE(server_.admin(publish));
    PlayerWindow w(setup_);
    signUpAndPrepare(w);
    MediaPlayerPage* player = launch(w);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(waitFor([&] { return w.store->value(keys::cachedUpdate) == 1; }));
    EXPECT_EQ(w.store->value(keys::cachedUpdateUrl),
              QStringLiteral("https://example.org/download"));
    EXPECT_EQ(w.store->value(keys::cachedForcedUpdate), forced ? 1 : 0);
    EXPECT_EQ(w.store->value(keys::cachedUpdateType), QString(forced ? "major" : "minor"));
    EXPECT_EQ(w.store->value(keys::cachedKickOut), 0);
    // Nothing shows before the player's own check.
    EXPECT_EQ(w.navigator->top(), player);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<UpdateDialog*>(w.navigator->top()); }));
    auto* dialog = qobject_cast<UpdateDialog*>(w.navigator->top());
    EXPECT_EQ(dialog->isForced(), forced);
    EXPECT_EQ(dialog->otherButton()->text(), QString(forced ? "exit" : "cancel"));
    EXPECT_EQ(w.store->get(keys::cachedUpdate), std::nullopt);
    EXPECT_TRUE(player->keyGuard());
    EXPECT_TRUE(w.store->get(keys::cachedUser).has_value());  // still signed in
    if (!forced) {
      dialog->otherButton()->setFocus(Qt::OtherFocusReason);
      sendKey(w.window.get(), Qt::Key_Select);
      EXPECT_TRUE(waitFor([&] { return !player->keyGuard(); }));
      EXPECT_EQ(w.navigator->top(), player);
    }
    ASSERT_TRUE(server_.admin({"withdraw-update"}));
  }
}

// Kicked out by the administrator, or the account deleted on another device:
// the next check signs this device out with the toast, and the account's
// upload credentials go with it.
TEST_F(LauncherServerTest, KickOutOrDeletionElsewhereSignsOutWithTheToast) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "account deleted on another device" : "kicked out");
    PlayerWindow w(setup_);
    signUpAndPrepare(w);
    w.store->set(keys::cachedSTSToken,
                 aesEncode(test::buildCipher(), QStringLiteral(R"({"AccessKeyId":"STS.x"})")));
    w.store->set(keys::cachedSTSTokenExpireTime, QDateTime::currentMSecsSinceEpoch() + 60'000);
    if (deleted) {
      std::optional<CallResult<NoFields>> gone;
      QObject otherDevice;
      const QString uid =
          QJsonDocument::fromJson(
              aesDecode(test::buildCipher(), w.store->value(keys::cachedUser)).toUtf8())
              .object()
              .value(QLatin1String("id"))
              .toString();
      api::userDeleteAccount(w.context, uid, &otherDevice,
                             [&](CallResult<NoFields> r) { gone = std::move(r); });
      ASSERT_TRUE(waitFor([&] { return gone.has_value(); }));
      ASSERT_TRUE(gone->succeeded());
    } else {
      ASSERT_TRUE(server_.admin({"kick", account_.toStdString()}));
    }
    ASSERT_NE(launch(w), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectLoggedOutBy(w, keys::cachedKickOut));
    EXPECT_TRUE(w.feedback.toasts.contains(QStringLiteral("You need to re-login")));
    EXPECT_EQ(w.store->get(keys::cachedSTSToken), std::nullopt);
    EXPECT_EQ(w.store->get(keys::cachedSTSTokenExpireTime), std::nullopt);
  }
}

// A server that accepts the connection and never answers: the kernel still
// completes the handshake of a stopped process, so the reachability check says
// yes and the check itself times out.
TEST_F(LauncherServerTest, AServerThatStopsAnsweringLogsTheUserOut) {
  // The player looks at the flags once: the check must have timed out by
  // then, also when a loaded machine starts the player slowly (beside a build,
  // 6 s against 2 s time-outs was not always enough).
  setup_.playerTimings.sessionFlagCheckMs = 20000;
  PlayerWindow w(setup_);
  signUpAndPrepare(w);
  w.context.requestTimeouts = {1000, 1000};
  ASSERT_EQ(::kill(static_cast<pid_t>(server_.pid()), SIGSTOP), 0);
  struct Resume {
    qint64 pid;
    ~Resume() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
  } resume{server_.pid()};
  ASSERT_NE(launch(w), nullptr);
  ASSERT_NO_FATAL_FAILURE(expectLoggedOutBy(w, keys::cachedCheckF));
  EXPECT_FALSE(w.feedback.toasts.contains(QStringLiteral("You need to re-login")));
}

}  // namespace
}  // namespace velmaro::test
