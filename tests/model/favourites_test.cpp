// The device's copy of the favourites and its queue of unsent changes, and the
// channels last played, as the store keeps them across restarts.
#include "model/favourites.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "model/preference_store.h"
#include "velmaro/cipher.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

// Builds a favourite in group "news", with source "7" unless given. The same name under another
// source counts as a different channel, as the contains check in the first test shows.
Favourite fav(const char* name, const char* source = "7") {
  return {QString::fromLatin1(source), QStringLiteral("news"), QString::fromUtf8(name), {}};
}

QStringList names(const QList<Favourite>& list) {
  QStringList out;
  for (const Favourite& entry : list) out << entry.name;
  return out;
}

// Renders each queued change as "+name" for an add or "-name" for a remove, so a queue compares as
// one string list.
QStringList queued(const QList<FavouriteChange>& queue) {
  QStringList out;
  for (const FavouriteChange& c : queue)
    out << (c.kind == FavouriteChange::Kind::add ? QStringLiteral("+") : QStringLiteral("-")) +
               c.entry.name;
  return out;
}

// dir_ is declared before store_, so the temporary directory exists when store_'s initializer
// opens the file. Reverse destruction closes the store before the directory is removed.
class FavouritesTest : public ::testing::Test {
 protected:
  // Resets first so the old connection is closed before a new one opens the same file, which
  // stands in for a restart.
  void reopen() {
    store_.reset();
    store_ = std::make_unique<PreferenceStore>(dir_.filePath(QStringLiteral("store.db")));
  }
  const Cipher cipher_{Settings::fromBuild()};
  QTemporaryDir dir_;
  std::unique_ptr<PreferenceStore> store_ =
      std::make_unique<PreferenceStore>(dir_.filePath(QStringLiteral("store.db")));
};

TEST_F(FavouritesTest, ChangesShowAtOnceAndStayQueuedAcrossARestart) {
  {
    // The scope destroys this list before reopen, so everything it wrote must already be in the
    // store.
    FavouriteList list(*store_, cipher_);
    ASSERT_TRUE(list.add(fav("one")));
    ASSERT_TRUE(list.add(fav("two")));
    ASSERT_TRUE(list.add(fav("three", "8")));
    ASSERT_TRUE(list.remove(fav("two")));
  }
  reopen();
  FavouriteList list(*store_, cipher_);
  EXPECT_EQ(names(list.all()), QStringList({"one", "three"}));
  EXPECT_EQ(names(list.ofSource(QStringLiteral("7"))), QStringList({"one"}));
  EXPECT_TRUE(list.contains(fav("one")));
  EXPECT_FALSE(list.contains(fav("one", "8")));
  // Only the last word on each channel is sent.
  EXPECT_EQ(queued(list.pending()), QStringList({"+one", "+three", "-two"}));
}

// The server's list wins only after the device's own changes: what it does
// not have yet stays, what it has is taken as it says.
TEST_F(FavouritesTest, ServerListWinsOverAllButUnsentChanges) {
  FavouriteList list(*store_, cipher_);
  list.add(fav("mine"));
  list.add(fav("gone"));
  const FavouriteChange sentGone{FavouriteChange::Kind::add, fav("gone")};
  // Confirming the change that was sent takes its entry off the queue, leaving only the unsent add
  // of "mine".
  list.confirm(sentGone);
  ASSERT_EQ(queued(list.pending()), QStringList({"+mine"}));
  // Another device removed "gone" and added "other".
  list.takeServerList({fav("other")});
  EXPECT_EQ(names(list.all()), QStringList({"other", "mine"}));
  EXPECT_EQ(queued(list.pending()), QStringList({"+mine"}));
  // A change made again while the first was on its way is not confirmed by it.
  list.remove(fav("mine"));
  // The queued entry is now the newer remove, so confirming the older add leaves it in place.
  list.confirm({FavouriteChange::Kind::add, fav("mine")});
  EXPECT_EQ(queued(list.pending()), QStringList({"-mine"}));
  // The server still lists "mine", but the unsent remove wins, so it stays out of the list.
  list.takeServerList({fav("other"), fav("mine")});
  EXPECT_EQ(names(list.all()), QStringList({"other"}));
}

// Quotes, backslash, comma, CJK text and symbols in group and name must survive a round trip
// through the store and a reopen.
TEST_F(FavouritesTest, TextsAreKeptVerbatim) {
  FavouriteList list(*store_, cipher_);
  const Favourite odd{
      QStringLiteral("9"), QStringLiteral("组 \"q\"\\,"), QStringLiteral("CCTV-1 综合 'x' ★"), {}};
  list.add(odd);
  reopen();
  const QList<Favourite> all = FavouriteList(*store_, cipher_).all();
  ASSERT_EQ(all.size(), 1);
  EXPECT_TRUE(all.first().sameChannel(odd));
}

// Twenty-five distinct plays keep only the newest twenty, 24 down to 5. Replaying "10" moves it to
// the front instead of adding a copy, giving 10, 24 to 11, then 9 to 5. Source "b" is kept apart.
TEST_F(FavouritesTest, RecentKeepsTwentyNewestFirstEachOncePerSource) {
  RecentChannels recent(*store_, cipher_);
  for (int i = 0; i < 25; ++i)
    recent.played(QStringLiteral("a"), {QStringLiteral("g"), QString::number(i)});
  recent.played(QStringLiteral("a"), {QStringLiteral("g"), QStringLiteral("10")});
  recent.played(QStringLiteral("b"), {QStringLiteral("g"), QStringLiteral("x")});
  reopen();
  const QList<RecentChannel> a = RecentChannels(*store_, cipher_).ofSource(QStringLiteral("a"));
  ASSERT_EQ(a.size(), RecentChannels::kLimit);
  EXPECT_EQ(a.at(0).name, QStringLiteral("10"));
  EXPECT_EQ(a.at(1).name, QStringLiteral("24"));
  EXPECT_EQ(a.last().name, QStringLiteral("5"));
  EXPECT_EQ(std::count(a.begin(), a.end(), RecentChannel{"g", "10"}), 1);
  EXPECT_EQ(RecentChannels(*store_, cipher_).ofSource(QStringLiteral("b")).size(), 1);
}

// Each of the three stored texts must be non-empty yet contain neither the channel name nor the
// playlist address. Reading back through the cipher must still yield the name.
TEST_F(FavouritesTest, TheStoreKeepsNoChannelNameNorAddressInTheClear) {
  ASSERT_TRUE(FavouriteList(*store_, cipher_).add(fav("Channel Kept Secret")));
  ASSERT_TRUE(RecentChannels(*store_, cipher_)
                  .played(QStringLiteral("http://127.0.0.1:9/private.m3u"),
                          {QStringLiteral("news"), QStringLiteral("Channel Kept Secret")}));
  for (TextKey key : {keys::favourites, keys::favouritesPending, keys::recentChannels}) {
    const QString stored = store_->value(key);
    EXPECT_FALSE(stored.isEmpty()) << key.name;
    EXPECT_FALSE(stored.contains(QStringLiteral("Secret"))) << key.name;
    EXPECT_FALSE(stored.contains(QStringLiteral("private.m3u"))) << key.name;
  }
  EXPECT_EQ(names(FavouriteList(*store_, cipher_).all()), QStringList({"Channel Kept Secret"}));
}

}  // namespace
}  // namespace velmaro
