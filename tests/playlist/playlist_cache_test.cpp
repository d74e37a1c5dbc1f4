/*
 * Tests PlaylistCache against a real PreferenceStore file. A Seeded fixture opens a playlist,
 * saves a position and stages a refresh; each test then builds a fresh PlaylistCache over that
 * store and reads or changes it. Stored text keys are compared with aesEncode under the test
 * cipher, which pins the enciphered form other readers of the store depend on. The second test
 * makes one key's writes fail with SQLite triggers added through a separate connection. It
 * requires the change to report failure, every cache key to match a snapshot taken before, and the
 * same change to succeed once the triggers are dropped.
 */
#include "model/playlist_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "model/cipher_text.h"
#include "model/preference_store.h"
#include "support/build_cipher.h"

namespace velmaro {
namespace {

// Two entries that differ in every field, so any single key shows whether the playing playlist or
// the staged refresh ended up there.
const PlaylistCache::Entry kOld{"old text", R"([{"name":"Old"}])", R"({"old":"tags"})"};
const PlaylistCache::Entry kNew{"new text", R"([{"name":"New"}])", R"({"new":"tags"})"};
const QString kOldUrl = QStringLiteral("http://127.0.0.1/old.m3u");

// Every key the cache owns, as stored: a refused change must leave each of
// them exactly as it was.
QStringList snapshot(const PreferenceStore& store) {
  // Each item is "name=value", with "-" for an absent key, so a removed key and a present one
  // never compare equal.
  QStringList values;
  for (TextKey key :
       {keys::cachedUrl, keys::cachedContent, keys::cachedChannelLists, keys::cachedChannelTags,
        keys::cachedNewContent, keys::cachedNewChannelLists, keys::cachedNewChannelTags}) {
    values << QString::fromLatin1(key.name) + u'=' + store.get(key).value_or(QStringLiteral("-"));
  }
  // Integer keys are turned into text so the whole snapshot is one QStringList that a single
  // EXPECT_EQ can compare.
  for (IntKey key : {keys::cachedPlayingMenuIndex, keys::cachedPlayingChannelIndex}) {
    const auto value = store.get(key);
    values << QString::fromLatin1(key.name) + u'=' +
                  (value ? QString::number(*value) : QStringLiteral("-"));
  }
  return values;
}

// A store file whose every write of one key fails, as a full disk or an I/O
// error would fail it; set through a second connection, as another process would.
void refuseWritesOf(const QString& path, const char* key) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  std::string sql;
  for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
    // A DELETE trigger can only see the OLD row, while INSERT and UPDATE triggers see NEW, so the
    // key test picks the row by event.
    const std::string row = std::string_view(event) == "DELETE" ? "OLD" : "NEW";
    // Trigger names are fixed per event, so this can be applied only once per file until
    // allowWrites drops them; RAISE(ABORT) makes the statement fail as the store's write.
    sql += std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event + " ON prefs WHEN " +
           row + ".key = '" + key + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
  }
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << key;
  sqlite3_close(db);
}

// Drops exactly the three triggers refuseWritesOf creates; on a file without them the first DROP
// fails and the EXPECT reports it.
void allowWrites(const QString& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  const char* sql =
      "DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE; DROP TRIGGER refuse_DELETE;";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// A real store holding a playlist in use, its position, and a staged refresh.
struct Seeded {
  // The cache built here is local, so only the rows it leaves in the store reach the tests, which
  // build their own cache over the same store.
  Seeded() {
    store = std::make_unique<PreferenceStore>(path());
    PlaylistCache cache(*store, test::buildCipher());
    // The && chain stops at the first failing step and leaves ok false, so a test's
    // ASSERT_TRUE(s.ok) stops it before it runs on a partial seed.
    ok = store->isOpen() && cache.open(kOldUrl, kOld) && cache.setPosition({2, 5}) &&
         cache.stageRefresh(kNew);
  }
  QString path() const { return folder.filePath(QStringLiteral("store.db")); }
  // Declared before store, so store is destroyed first and the database is closed before the
  // temporary folder is removed.
  QTemporaryDir folder;
  std::unique_ptr<PreferenceStore> store;
  bool ok = false;
};

TEST(PlaylistCache, KeepsEachKeyInItsStoredForm) {
  Seeded s;
  ASSERT_TRUE(s.ok);
  // A second cache over the same store shows that what Seeded did was persisted, not just held in
  // the first cache object.
  PlaylistCache cache(*s.store, test::buildCipher());
  EXPECT_EQ(cache.sourceUrl(), kOldUrl);
  EXPECT_EQ(cache.text(), QStringLiteral("old text"));
  EXPECT_TRUE(cache.hasRefresh());
  const QList<ChannelList> groups{{QStringLiteral("a"), {Channel{}, Channel{}}},
                                  {QStringLiteral("b"), {Channel{}, Channel{}, Channel{}}}};
  // Reading the position adjusts it against the groups given but leaves the store alone: the next
  // two checks still find 2 and 5.
  EXPECT_EQ(cache.position(groups), (ChannelPosition{2, 0})) << "channel 5 is past group 2";
  EXPECT_EQ(s.store->value(keys::cachedPlayingMenuIndex), 2);
  EXPECT_EQ(s.store->value(keys::cachedPlayingChannelIndex), 5);
  // Enciphered texts, as the launcher and older versions read them.
  EXPECT_EQ(s.store->value(keys::cachedNewContent),
            aesEncode(test::buildCipher(), QStringLiteral("new text")));
  EXPECT_EQ(s.store->value(keys::cachedChannelLists),
            aesEncode(test::buildCipher(), R"([{"name":"Old"}])"));

  // Accepting moves the staged texts into the current keys and keeps the source URL. It removes
  // every staged key and clears the saved position, as the following checks show.
  ASSERT_TRUE(cache.acceptRefresh());
  EXPECT_EQ(cache.text(), QStringLiteral("new text"));
  EXPECT_EQ(cache.sourceUrl(), kOldUrl);
  EXPECT_FALSE(cache.hasRefresh());
  EXPECT_FALSE(s.store->get(keys::cachedNewContent).has_value());
  EXPECT_FALSE(s.store->get(keys::cachedNewChannelTags).has_value());
  EXPECT_FALSE(s.store->get(keys::cachedPlayingMenuIndex).has_value());
  // The staged keys are gone after the first accept, so there is no refresh to take a second time.
  EXPECT_FALSE(cache.acceptRefresh()) << "nothing left to accept";
}

// Each change of a playlist is one transaction: whichever of its writes the store refuses,
// the playlist in use stays whole, and a refused refresh can still be taken.
TEST(PlaylistCache, ARefusedWriteLeavesEveryKeyAsItWas) {
  using Change = std::function<bool(PlaylistCache&)>;
  // Each Change returns whether the cache reported the whole change as done.
  const Change accept = [](PlaylistCache& c) { return c.acceptRefresh(); };
  // Opens a different address with kNew, so every key it writes gets a value unlike the seed.
  const Change open = [](PlaylistCache& c) {
    return c.open(QStringLiteral("http://127.0.0.1/other.m3u"), kNew);
  };
  // Stages kOld over the seeded kNew refresh, so a partial write would show up as a mix of the two
  // entries.
  const Change stage = [](PlaylistCache& c) { return c.stageRefresh(kOld); };
  const struct {
    const char* change;
    Change run;
    // Every key the change writes; the loop refuses each of them in turn, one per run.
    std::vector<const char*> writes;
  } cases[] = {
      {"accept",
       accept,
       {"cachedChannelLists", "cachedContent", "cachedChannelTags", "cachedNewChannelLists",
        "cachedNewContent", "cachedNewChannelTags", "cachedPlayingMenuIndex",
        "cachedPlayingChannelIndex"}},
      {"open",
       open,
       {"cachedUrl", "cachedContent", "cachedChannelLists", "cachedChannelTags",
        "cachedPlayingMenuIndex", "cachedPlayingChannelIndex"}},
      {"stage", stage, {"cachedNewChannelLists", "cachedNewContent", "cachedNewChannelTags"}},
  };
  for (const auto& c : cases) {
    for (const char* key : c.writes) {
      // A fresh store for each refused key, so no trigger and no partial write from the previous
      // run carries over.
      Seeded s;
      ASSERT_TRUE(s.ok);
      const QStringList before = snapshot(*s.store);
      refuseWritesOf(s.path(), key);
      PlaylistCache cache(*s.store, test::buildCipher());
      EXPECT_FALSE(c.run(cache)) << c.change << " with " << key << " refused";
      EXPECT_EQ(snapshot(*s.store), before) << c.change << " with " << key << " refused";
      // Whatever was refused, the playing text is still the seeded one and the staged refresh is
      // still present, including after a refused stage.
      EXPECT_EQ(cache.text(), QStringLiteral("old text")) << c.change << ", " << key;
      EXPECT_TRUE(cache.hasRefresh()) << c.change << ", " << key;

      allowWrites(s.path());
      // The same cache object is retried, so a refusal must not leave it in a state that blocks a
      // later attempt.
      EXPECT_TRUE(c.run(cache)) << c.change << " once " << key << " is written again";
    }
  }
}

}  // namespace
}  // namespace velmaro
