/*
 * Tests the playlist_channels entry points that parse a playlist into channel groups and then,
 * depending on the caller, only check it, store it as the current cached playlist, or stage it as
 * a refresh. CallersTest seeds a real store with an earlier cache (address, text, empty groups,
 * position 3 and 9). Each test can thus see which keys a call changed and require that a failure
 * leaves that earlier cache whole. Results are read as ChannelsOutcome statuses and mapped to
 * toast text through Messages. Store failures are injected with an SQLite trigger on the prefs
 * table, set from a second connection.
 */
#include "playlist/playlist_channels.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <memory>

#include "context/feedback.h"
#include "i18n/message.h"
#include "model/cipher_text.h"
#include "model/groups_json.h"
#include "model/preference_store.h"
#include "records_text.h"
#include "support/build_cipher.h"
#include "tool/tool.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

// Two entries in one group with different names and addresses; kPlaylistGroups expects a single
// CCTV-1 holding both addresses joined by a comma, so the parse must merge them.
const QByteArray kPlaylist =
    "#EXTM3U\n#EXTINF:-1 group-title=\"News\",CCTV-1 (HD)\nhttp://a/1\n"
    "#EXTINF:-1 group-title=\"News\",CCTV-1\nhttp://b/1\n";
const char kPlaylistGroups[] =
    R"([{"name":"News","channels":[{"name":"CCTV-1","group":"News","urls":"http://a/1,http://b/1"}]}])";

// A real store in a fresh folder, holding an earlier playlist's cache.
class CallersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    store_ = std::make_unique<PreferenceStore>(folder_.filePath(QStringLiteral("store.db")));
    ASSERT_TRUE(store_->isOpen());
    // The seed is stored enciphered, as the cache writes it, so deciphered() reads seeded and
    // written values the same way.
    store_->set(keys::cachedUrl, aesEncode(test::buildCipher(), QStringLiteral("http://old")));
    store_->set(keys::cachedContent, aesEncode(test::buildCipher(), QStringLiteral("old text")));
    store_->set(keys::cachedChannelLists, aesEncode(test::buildCipher(), QStringLiteral("[]")));
    store_->set(keys::cachedPlayingMenuIndex, 3);
    store_->set(keys::cachedPlayingChannelIndex, 9);
  }

  // Deciphers a stored text key with the test cipher; used for the address, text and group JSON
  // keys.
  QString deciphered(TextKey key) const {
    return aesDecode(test::buildCipher(), store_->value(key));
  }
  // Also requires that no staged groups exist, so a call that should only check or only fail
  // cannot have staged anything.
  void expectOldCacheKept() const {
    EXPECT_EQ(deciphered(keys::cachedUrl), QStringLiteral("http://old"));
    EXPECT_EQ(deciphered(keys::cachedContent), QStringLiteral("old text"));
    EXPECT_EQ(deciphered(keys::cachedChannelLists), QStringLiteral("[]"));
    EXPECT_EQ(store_->value(keys::cachedPlayingMenuIndex), 3);
    EXPECT_EQ(store_->value(keys::cachedPlayingChannelIndex), 9);
    EXPECT_FALSE(store_->get(keys::cachedNewChannelLists).has_value());
  }

  QTemporaryDir folder_;
  std::unique_ptr<PreferenceStore> store_;
  // The parse needs only its texts: no context, and no one to tell.
  const Messages texts_{QLocale(QStringLiteral("en_US")), Settings::fromBuild()};
};

// The toast a screen shows for a failed run.
QString toastOf(const ChannelsOutcome& outcome, const Messages& texts) {
  // Empty for a successful outcome, otherwise the message Messages holds for the outcome's toast
  // key.
  return outcome ? QString() : texts.lookup(outcome.toastKey());
}

TEST_F(CallersTest, SourceListStoresTheDecipheredTextGroupsAndAddress) {
  // A header line, then the cipher marker and the playlist enciphered with the test cipher.
  QByteArray content =
      "header\n#xm3ux#," +
      QByteArray::fromStdString(test::buildCipher().encode(kPlaylist.toStdString()));
  const ChannelsOutcome outcome = getChannelsAndCache(*store_, texts_, test::buildCipher(),
                                                      QStringLiteral("http://src/list"), content);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.groups.size(), 1);
  // On success the caller's buffer is replaced in place by the deciphered playlist.
  EXPECT_EQ(content, kPlaylist);
  EXPECT_EQ(deciphered(keys::cachedUrl), QStringLiteral("http://src/list"));
  EXPECT_EQ(deciphered(keys::cachedContent), QString::fromUtf8(kPlaylist));
  EXPECT_EQ(deciphered(keys::cachedChannelLists).toStdString(), kPlaylistGroups);
  // Storing a new playlist removes the saved position of the earlier one.
  EXPECT_FALSE(store_->get(keys::cachedPlayingMenuIndex).has_value());
  EXPECT_FALSE(store_->get(keys::cachedPlayingChannelIndex).has_value());
  EXPECT_EQ(toastOf(outcome, texts_), QString());
  // What the launcher will read back is what the screen got.
  const auto cached =
      decodeCachedGroups(store_->value(keys::cachedChannelLists), test::buildCipher());
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(test::describe(*cached), test::describe(outcome.groups));
}

TEST_F(CallersTest, NoGroupOrAFailedRunStoresNothingAndNamesItsToast) {
  // Inputs that each end as NoChannels, whichever step of the parse they fail at.
  const QByteArray inputs[] = {"no playlist here", "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B",
                               "#xm3ux#,AAAA"};
  const QString failed = QStringLiteral("get channel failed");
  for (const QByteArray& input : inputs) {
    QByteArray content = input;
    const ChannelsOutcome cached = getChannelsAndCache(*store_, texts_, test::buildCipher(),
                                                       QStringLiteral("http://src"), content);
    EXPECT_EQ(cached.status, ChannelsOutcome::Status::NoChannels) << input.data();
    EXPECT_EQ(toastOf(cached, texts_), failed) << input.data();
    // On failure the buffer keeps the caller's bytes, unlike the success case where it is
    // rewritten.
    EXPECT_EQ(content, input);
    expectOldCacheKept();

    // The check-only entry point gives the same status and toast for the same input, without
    // touching the store.
    const ChannelsOutcome checked = checkChannels(input, texts_, test::buildCipher());
    EXPECT_EQ(checked.status, ChannelsOutcome::Status::NoChannels);
    EXPECT_EQ(toastOf(checked, texts_), failed);

    // The refresh entry point reports failure with a plain false and must stage nothing.
    EXPECT_FALSE(getChannelListsForRefresh(*store_, texts_, test::buildCipher(), input));
    expectOldCacheKept();
  }
}

// The cache of a run is written as one: when the store refuses any one of its
// writes (here a trigger in the store file stands for a full disk or an I/O
// error), the previous playlist stays whole.
TEST_F(CallersTest, AFailedWriteInTheMiddleKeepsThePreviousPlaylistWhole) {
  // One refusal per loop: an update of the text, an update of the groups (both keys exist from
  // SetUp, so these are updates), and the delete of the saved channel index. Each stops the run at
  // a different point of its writes.
  const char* refusals[] = {
      "BEFORE UPDATE ON prefs WHEN NEW.key = 'cachedContent'",
      "BEFORE UPDATE ON prefs WHEN NEW.key = 'cachedChannelLists'",
      "BEFORE DELETE ON prefs WHEN OLD.key = 'cachedPlayingChannelIndex'",
  };
  for (const char* refusal : refusals) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder_.filePath(QStringLiteral("store.db")).toUtf8().constData(), &db),
              SQLITE_OK);
    // IF EXISTS lets each loop replace the previous refusal, so only one is active at a time.
    const std::string sql = std::string("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse ") +
                            refusal + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << refusal;
    sqlite3_close(db);

    QByteArray content = kPlaylist;
    const ChannelsOutcome outcome = getChannelsAndCache(*store_, texts_, test::buildCipher(),
                                                        QStringLiteral("http://src/list"), content);
    // A refused write gives NotStored, not NoChannels, but the same toast text as a failed parse.
    EXPECT_EQ(outcome.status, ChannelsOutcome::Status::NotStored) << refusal;
    EXPECT_EQ(toastOf(outcome, texts_), QStringLiteral("get channel failed")) << refusal;
    expectOldCacheKept();
  }
}

TEST_F(CallersTest, AddAndEditScreensOnlyCheck) {
  // The check-only path splits the merged addresses into a list and stores nothing.
  const ChannelsOutcome outcome = checkChannels(kPlaylist, texts_, test::buildCipher());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.groups.front().channels.front().urls,
            (QStringList{QStringLiteral("http://a/1"), QStringLiteral("http://b/1")}));
  expectOldCacheKept();
}

TEST_F(CallersTest, LauncherStagesTheNewGroupsWithTheirText) {
  ASSERT_TRUE(getChannelListsForRefresh(*store_, texts_, test::buildCipher(), kPlaylist));
  EXPECT_EQ(deciphered(keys::cachedNewChannelLists).toStdString(), kPlaylistGroups);
  EXPECT_EQ(deciphered(keys::cachedNewContent), QString::fromUtf8(kPlaylist));
  // The staged keys are removed first because expectOldCacheKept requires that no staged groups
  // exist; what remains shows that staging wrote nothing else.
  store_->remove(keys::cachedNewChannelLists);
  store_->remove(keys::cachedNewContent);
  expectOldCacheKept();
}

TEST_F(CallersTest, UndefinedGroupFollowsTheLanguage) {
  const Messages chinese(QLocale(QStringLiteral("zh_CN")), Settings::fromBuild());
  // A line with a name and address but no group header; the group takes the locale's text for an
  // undefined group, both as the group name and as each channel's group field.
  ASSERT_TRUE(getChannelListsForRefresh(*store_, chinese, test::buildCipher(), "A,http://a\n"));
  EXPECT_EQ(
      deciphered(keys::cachedNewChannelLists),
      QStringLiteral(
          R"([{"name":"未分组","channels":[{"name":"A","group":"未分组","urls":"http://a"}]}])"));
}

}  // namespace
}  // namespace velmaro
