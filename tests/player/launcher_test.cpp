// The launcher from a prepared store: the restored channel, the session check
// against a loopback server, and the player acting on what it left behind.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include "accounts/welcome_page.h"
#include "context/event_bus.h"
#include "context/session.h"
#include "kit/update_dialog.h"
#include "model/cipher_text.h"
#include "page_support.h"
#include "player/home_page.h"
#include "playlist/playlist_channels.h"
#include "remote_invariant.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro::test {
namespace {

// Builds the enciphered channel groups the store keeps under cachedChannelLists: one group per
// entry in sizes, named g1, g2 and so on, each channel named g<group>c<row> with a loopback URL.
// For example, {3, 5} gives g1 with g1c0 to g1c2 and g2 with g2c0 to g2c4.
QString cachedGroups(std::initializer_list<int> sizes) {
  QJsonArray groups;
  // Groups are counted from 1, as the menu index is, so position {1, 0} is the first channel of
  // g1.
  int k = 1;
  for (int size : sizes) {
    QJsonArray channels;
    for (int i = 0; i < size; ++i)
      channels.append(
          QJsonObject{{"name", QStringLiteral("g%1c%2").arg(k).arg(i)},
                      {"group", QStringLiteral("g%1").arg(k)},
                      {"urls", QStringLiteral("http://127.0.0.1:9/%1/%2").arg(k).arg(i)}});
    groups.append(QJsonObject{{"name", QStringLiteral("g%1").arg(k)}, {"channels", channels}});
    ++k;
  }
  // Enciphered with the test cipher and stored as compact JSON, so the launcher decodes it as it
  // decodes a list the app saved itself.
  return aesEncode(test::buildCipher(),
                   QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Compact)));
}

// Each test starts a launcher against a loopback HTTP server whose /api/user/check answer the test
// picks; null engines mean no stream is really played.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_.engineFactory = nullEngines();
    setup_.settings.apiBaseUrl = server_.url("/api/");
    // The launcher checks after 200 ms, and the player reads the flags after 1500 ms, so the
    // check's answer is normally in the store before the player looks.
    setup_.launcherTimings.sessionCheckMs = 200;
    setup_.playerTimings.sessionFlagCheckMs = 1500;
  }
  // Stores a signed-in state: check-in state 2, the client marker, an enciphered user and groups
  // of 3 and 5 channels. The menu and channel indexes are written only when given, so nullopt
  // tests the launcher's defaults.
  void prepare(PlayerWindow& w, std::optional<int> menu, std::optional<int> channel) {
    w.store->set(keys::checkInState, 2);
    w.store->set(keys::cachedClient, QString::fromLatin1(Session::kClientMarker));
    w.store->set(keys::cachedUser,
                 aesEncode(test::buildCipher(), R"({"id":"7","account":"a@b.c"})"));
    w.store->set(keys::cachedChannelLists, cachedGroups({3, 5}));
    if (menu) w.store->set(keys::cachedPlayingMenuIndex, *menu);
    if (channel) w.store->set(keys::cachedPlayingChannelIndex, *channel);
  }
  // Every later request to the check path gets this JSON, so it must be set before the HomePage
  // starts the check.
  void answerCheck(const std::string& json) {
    server_.serve("/api/user/check", {200, json, "application/json"});
  }

  HttpTestServer server_;
  PlayerSetup setup_;
};

// Counts the pages of this type still alive under the window, including any that have left the
// navigator but have not been deleted yet.
template <typename Page>
int live(const PlayerWindow& w) {
  return static_cast<int>(w.window->findChildren<Page*>().size());
}

// True only when the welcome page is alone on the stack and no HomePage or player is left alive
// anywhere under the window.
bool onlyThePlaySourceList(const PlayerWindow& w) {
  return w.navigator->depth() == 1 && qobject_cast<WelcomePage*>(w.navigator->top()) &&
         live<WelcomePage>(w) == 1 && live<HomePage>(w) == 0 && live<MediaPlayerPage>(w) == 0;
}

TEST_F(LauncherTest, OpensThePlayerOnTheRestoredChannel) {
  // Traced with groups {3, 5}: nothing stored opens {1, 0}; {2, 4} is group 2's last channel and
  // is kept; group 3 does not exist, so the whole position falls back to {1, 0}; group 2 has only
  // rows 0 to 4, so channel 9 falls back to row 0 of the same group.
  const struct {
    std::optional<int> menu, channel;
    ChannelPosition expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {1, 0}},
      {2, 4, {2, 4}},
      {3, 1, {1, 0}},  // no group 3
      {2, 9, {2, 0}},  // no channel 9
  };
  answerCheck(R"({"succeed":1,"kick_out":0})");
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    prepare(w, c.menu, c.channel);
    w.navigator->replace(new HomePage(w.context));
    ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
    EXPECT_EQ(w.player()->position(), c.expected);
    // The HomePage stays under the player, so the stack is two deep.
    EXPECT_EQ(w.navigator->depth(), 2);
  }
}

TEST_F(LauncherTest, UpdateNoticeBecomesTheUpdateDialogOnThePlayer) {
  // The answer has neither a forced flag nor an update type, so the dialog is expected to be
  // optional.
  answerCheck(R"({"succeed":1,"update":1,"update_url":"https://example.invalid/dl","kick_out":0})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
  MediaPlayerPage* player = w.player();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<UpdateDialog*>(w.navigator->top()); }));
  auto* dialog = qobject_cast<UpdateDialog*>(w.navigator->top());
  EXPECT_FALSE(dialog->isForced());
  EXPECT_EQ(w.store->get(keys::cachedUpdate), std::nullopt);  // taken by the player
  EXPECT_EQ(w.store->value(keys::cachedUpdateUrl), QStringLiteral("https://example.invalid/dl"));
  EXPECT_EQ(w.store->value(keys::cachedForcedUpdate), 0);
  EXPECT_EQ(w.store->value(keys::cachedKickOut), 0);
  EXPECT_TRUE(player->keyGuard());
  // Even an optional dialog ignores Escape: only its own button leaves it.
  sendKey(w.window.get(), Qt::Key_Escape);  // refused
  ASSERT_EQ(w.navigator->top(), dialog);
  dialog->otherButton()->click();  // cancel
  EXPECT_TRUE(waitFor([&] { return !player->keyGuard(); }));
  EXPECT_EQ(w.navigator->top(), player);
}

TEST_F(LauncherTest, KickOutSendsTheUserBackToThePlaySourceListWithTheToast) {
  answerCheck(R"({"succeed":1,"kick_out":1})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
  ASSERT_TRUE(waitFor(
      [&] { return w.navigator->depth() == 1 && !qobject_cast<HomePage*>(w.navigator->top()); }));
  EXPECT_EQ(w.navigator->top()->metaObject()->className(), std::string("velmaro::WelcomePage"));
  EXPECT_EQ(w.store->get(keys::cachedUser), std::nullopt);
  EXPECT_EQ(w.store->value(keys::checkInState), 1);
  EXPECT_TRUE(w.feedback.toasts.contains(QStringLiteral("You need to re-login")));
}

TEST_F(LauncherTest, AFailedCheckLogsOutSilently) {
  // A kick_out that is not a number counts as a failed check: cachedCheckF is raised, then cleared
  // by the logout, and unlike a kick-out no toast is shown.
  answerCheck(R"({"succeed":1,"kick_out":"not a number"})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return w.store->value(keys::cachedCheckF) == 1; }));
  ASSERT_TRUE(waitFor([&] { return w.navigator->depth() == 1 && !w.player(); }));
  EXPECT_EQ(w.store->get(keys::cachedUser), std::nullopt);
  EXPECT_EQ(w.store->get(keys::cachedCheckF), std::nullopt);
  EXPECT_FALSE(w.feedback.toasts.contains(QStringLiteral("You need to re-login")));
}

TEST_F(LauncherTest, ALogOutUnderTheRefreshQuestionLeavesOnlyThePlaySourceList) {
  answerCheck(R"({"succeed":0,"error_desc":"Nosession"})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
  // Firing the refresh event puts the refresh question above the player; the logout is then fired
  // while that dialog is on top.
  w.context.events().fire(RefreshChannelListsEvent{});
  ASSERT_TRUE(
      waitFor([&] { return w.navigator->top()->objectName() == QStringLiteral("refreshDialog"); }));
  w.context.events().fire(UserLogOutEvent{});
  // All three layers (home, player, dialog) must be gone, not just hidden.
  EXPECT_TRUE(waitFor([&] { return onlyThePlaySourceList(w); }));
}

TEST_F(LauncherTest, AFailedCheckNeverLosesAPendingUpdate) {
  answerCheck(R"({"succeed":0,"error_desc":"Nosession"})");  // leaves the flags as they are
  for (int forced : {1, 0}) {
    SCOPED_TRACE(forced);
    PlayerWindow w(setup_);
    prepare(w, 1, 0);
    // A failed check is already pending in the store, together with an update that is forced or
    // optional.
    w.store->set(keys::cachedCheckF, 1);
    w.store->set(keys::cachedUpdate, 1);
    w.store->set(keys::cachedForcedUpdate, forced);
    w.navigator->replace(new HomePage(w.context));
    ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
    if (forced == 1) {
      // Shown, and nobody signed out underneath it: it cannot be dismissed.
      ASSERT_TRUE(waitFor([&] { return qobject_cast<UpdateDialog*>(w.navigator->top()); }));
      // Waits three leave delays, long enough for any sign-out that was going to happen underneath
      // the dialog.
      QTest::qWait(3 * setup_.launcherTimings.leaveMs);
      EXPECT_TRUE(qobject_cast<UpdateDialog*>(w.navigator->top()));
      // Home page, player and update dialog are all still stacked.
      EXPECT_EQ(w.navigator->depth(), 3);
      EXPECT_TRUE(w.store->get(keys::cachedUser).has_value());
    } else {
      // Signed out; the update waits for the player after the next sign-in.
      ASSERT_TRUE(waitFor([&] { return onlyThePlaySourceList(w); }));
      EXPECT_EQ(w.store->get(keys::cachedUser), std::nullopt);
      // The update flag is left for the next player instead of being consumed by the logout.
      EXPECT_EQ(w.store->value(keys::cachedUpdate), 1);
    }
  }
}

TEST_F(LauncherTest, ZappingDoesNotPostponeAKickOut) {
  answerCheck(R"({"succeed":1,"kick_out":1})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return w.player() != nullptr; }));
  // Each screen lives a third of the player's delay; the session's delay
  // still runs out a few zaps after the launcher's check.
  const int zapEveryMs = setup_.playerTimings.sessionFlagCheckMs / 3;
  // 1500 / 3 gives a new player screen every 500 ms; the loop ends as soon as no player is left,
  // so finishing with fewer than 12 zaps shows the logout came and the loop did not just run out.
  int zaps = 0;
  for (; zaps < 12 && w.player(); ++zaps) {
    sendKey(w.window.get(), Qt::Key_Down);
    QTest::qWait(zapEveryMs);
  }
  EXPECT_LT(zaps, 12);
  EXPECT_TRUE(waitFor([&] { return onlyThePlaySourceList(w); }));
  EXPECT_TRUE(w.feedback.toasts.contains(QStringLiteral("You need to re-login")));
}

TEST_F(LauncherTest, WithoutTheClientMarkerTheAccountIsDroppedAndTheListShown) {
  answerCheck(R"({"succeed":1,"kick_out":0})");
  PlayerWindow w(setup_);
  prepare(w, 1, 0);
  // Everything else is signed in; only the marker is missing.
  w.store->remove(keys::cachedClient);
  w.navigator->replace(new HomePage(w.context));
  ASSERT_TRUE(waitFor([&] { return !qobject_cast<HomePage*>(w.navigator->top()); }));
  EXPECT_EQ(w.store->get(keys::cachedUser), std::nullopt);
  // Unlike a logout after a check, the check-in state is left at 2 here.
  EXPECT_EQ(w.store->value(keys::checkInState), 2);
  EXPECT_EQ(w.player(), nullptr);
}

// Without a channel to open the launcher's dark box would stay on top with
// nothing for any key to do: it goes back to the play-source list.
TEST_F(LauncherTest, NoChannelToOpenGoesBackToThePlaySourceList) {
  // The check itself succeeds, so the return to the list comes from the missing channel alone.
  answerCheck(R"({"succeed":1,"kick_out":0})");
  const struct {
    const char* what;
    QString groups;
  } cases[] = {
      {"no cached groups", QString()},
      {"an empty first group", cachedGroups({0, 2})},
  };
  for (const auto& c : cases) {
    PlayerWindow w(setup_);
    prepare(w, 1, 0);
    // Overwrites the groups prepare stored, with either no list or one whose first group has no
    // channels.
    w.store->set(keys::cachedChannelLists, c.groups);
    w.navigator->replace(new HomePage(w.context));
    ASSERT_TRUE(waitFor([&] {
      return w.navigator->top()->metaObject()->className() == std::string("velmaro::WelcomePage");
    })) << c.what;
    EXPECT_EQ(w.navigator->depth(), 1) << c.what;
    EXPECT_EQ(w.player(), nullptr) << c.what;
    // The user is told through the network-error message looked up in the app's own messages, and
    // the check-in state drops to 1.
    EXPECT_TRUE(w.feedback.toasts.contains(w.context.messages().lookup("network_error"))) << c.what;
    EXPECT_EQ(w.store->value(keys::checkInState), 1) << c.what;
    EXPECT_EQ(remoteInvariantBroken(*w.navigator), QString()) << c.what;
  }
}

// An enciphered playlist as an editor saves it: Base64 wrapped at 64 columns
// and a final line break.
std::string savedEnciphered(const std::string& text) {
  // The ciphertext follows the header line in lines of 64 characters, each ending in a line break;
  // for example, 150 characters give lines of 64, 64 and 22.
  const std::string cipher = test::buildCipher().encode(text);
  std::string saved = "#EXTM3U enciphered\n#xm3ux#,";
  for (size_t at = 0; at < cipher.size(); at += 64) saved += cipher.substr(at, 64) + "\n";
  return saved;
}

// The source is opened as the play-source list does (which stores the
// deciphered text); the launcher's check then downloads it again.
TEST_F(LauncherTest, AnUnchangedEncipheredSourceAsksNothingAndAChangedOneAsks) {
  answerCheck(R"({"succeed":1,"kick_out":0})");
  // The group title is in Chinese, so the enciphered round trip must carry UTF-8 intact.
  const std::string m3u = "#EXTM3U\n#EXTINF:-1 group-title=\"体育\",CCTV-5\nhttp://127.0.0.1:9/5\n";
  const std::string changed = m3u + "#EXTINF:-1,CCTV-6\nhttp://127.0.0.1:9/6\n";
  const QString source = QString::fromStdString(server_.url("/list.txt"));
  for (const bool change : {false, true}) {
    PlayerWindow w(setup_);
    prepare(w, 1, 0);
    QByteArray content = QByteArray::fromStdString(savedEnciphered(m3u));
    // Caches the source from this content as the play-source list would, so the store holds its
    // deciphered text.
    ASSERT_TRUE(
        getChannelsAndCache(*w.store, w.context.messages(), w.context.cipher(), source, content));
    // The launcher's next download gets either the same text or the text with one channel added.
    server_.serveText("/list.txt", savedEnciphered(change ? changed : m3u));
    int asked = 0;
    // The subscription lives for this iteration only and counts each refresh question the launcher
    // raises.
    const Subscription subscription =
        w.context.events().on<RefreshChannelListsEvent>([&asked](const auto&) { ++asked; });
    // The count before the launcher starts, so the wait below sees only the launcher's own
    // download.
    const size_t downloads = server_.requestCount("/list.txt");
    w.navigator->replace(new HomePage(w.context));
    ASSERT_TRUE(waitFor([&] { return server_.requestCount("/list.txt") > downloads; }));
    if (change) {
      ASSERT_TRUE(waitFor([&] { return asked == 1; }));
      // Stored deciphered like cachedContent, which it replaces on YES.
      EXPECT_EQ(aesDecode(test::buildCipher(), w.store->value(keys::cachedNewContent)),
                QString::fromStdString(changed));
      // The new channel groups are kept too, waiting for the user's answer.
      EXPECT_TRUE(w.store->get(keys::cachedNewChannelLists).has_value());
    } else {
      // The download has been answered; its handling is a few event-loop turns.
      QTest::qWait(1000);
      EXPECT_EQ(asked, 0);
      EXPECT_FALSE(w.store->get(keys::cachedNewChannelLists).has_value());
      // Neither new key is written, so an unchanged source leaves the store as it was.
      EXPECT_FALSE(w.store->get(keys::cachedNewContent).has_value());
    }
  }
}

}  // namespace
}  // namespace velmaro::test
