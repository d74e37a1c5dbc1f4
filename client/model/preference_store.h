#pragma once

#include <QString>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace velmaro {

struct IntKey {
  const char* name;
};
struct TextKey {
  const char* name;
};

// Every key the application keeps, with its type. Texts marked enciphered hold
// aesEncode output; the store itself does not encipher.
namespace keys {
inline constexpr IntKey checkInState{"checkInState"};
inline constexpr TextKey cachedClient{"cachedClient"};
inline constexpr TextKey cachedUser{"cachedUser"};                        // as received, enciphered
inline constexpr TextKey cachedUrl{"cachedUrl"};                          // enciphered
inline constexpr TextKey cachedContent{"cachedContent"};                  // enciphered
inline constexpr TextKey cachedChannelLists{"cachedChannelLists"};        // enciphered
inline constexpr TextKey cachedNewContent{"cachedNewContent"};            // enciphered
inline constexpr TextKey cachedNewChannelLists{"cachedNewChannelLists"};  // enciphered
inline constexpr IntKey cachedPlayingMenuIndex{"cachedPlayingMenuIndex"};
inline constexpr IntKey cachedPlayingChannelIndex{"cachedPlayingChannelIndex"};
inline constexpr IntKey cachedUpdate{"cachedUpdate"};
inline constexpr TextKey cachedUpdateUrl{"cachedUpdateUrl"};
inline constexpr IntKey cachedForcedUpdate{"cachedForcedUpdate"};
inline constexpr TextKey cachedUpdateType{"cachedUpdateType"};
inline constexpr IntKey cachedKickOut{"cachedKickOut"};
inline constexpr IntKey cachedCheckF{"cachedCheckF"};
inline constexpr TextKey cachedSTSToken{"cachedSTSToken"};  // enciphered
inline constexpr IntKey cachedSTSTokenExpireTime{"cachedSTSTokenExpireTime"};
// Guide tags of the playlists under cachedChannelLists and cachedNewChannelLists
// (see PlaylistTags); absent when the playlist carries none.
inline constexpr TextKey cachedChannelTags{"cachedChannelTags"};        // enciphered
inline constexpr TextKey cachedNewChannelTags{"cachedNewChannelTags"};  // enciphered
// The user's own guide address of each play source ({sourceUrl: address}),
// and why the guides of each could not be read ({sourceUrl: {address: why}}).
inline constexpr TextKey ownGuideAddresses{"ownGuideAddresses"};  // enciphered
inline constexpr TextKey guideProblems{"guideProblems"};          // enciphered
// The id of the play source in use, as my_channel_list/list gives it.
inline constexpr TextKey cachedSourceId{"cachedSourceId"};
// The account's favourites as last shown (see FavouriteList), the changes not
// yet sent to the server, and the channels last played from each play source.
inline constexpr TextKey favourites{"favourites"};                // enciphered
inline constexpr TextKey favouritesPending{"favouritesPending"};  // enciphered
inline constexpr TextKey recentChannels{"recentChannels"};        // enciphered
inline constexpr TextKey favouritesOwner{"favouritesOwner"};      // the account's user id
// The last channel searches, newest first, as a JSON array of texts.
inline constexpr TextKey cachedRecentSearches{"cachedRecentSearches"};  // enciphered
}  // namespace keys

// The persistent key-value store: one SQLite table in WAL mode, one row per
// key, so writing one key never rewrites another. A write returns once it is
// durable on disk.
class PreferenceStore {
 public:
  // Opens (or creates) the store at path. Only a file that SQLite itself finds
  // is not a database or is corrupt is renamed aside, with its -wal and -shm
  // (see damagedFilePath()), and a new store begins. Any other failure (busy,
  // read-only, unreadable) leaves every file as it is and the store closed.
  explicit PreferenceStore(const QString& path);
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  // Where a damaged store file was moved at open, or empty.
  const QString& damagedFilePath() const { return damagedFilePath_; }
  // Why the store could not be opened, or empty.
  const QString& openError() const { return openError_; }

  std::optional<qint64> get(IntKey key) const;
  std::optional<QString> get(TextKey key) const;
  qint64 value(IntKey key, qint64 absent = 0) const { return get(key).value_or(absent); }
  QString value(TextKey key, const QString& absent = {}) const { return get(key).value_or(absent); }

  bool set(IntKey key, qint64 value);
  bool set(TextKey key, const QString& value);
  bool remove(IntKey key) { return removeName(key.name); }
  bool remove(TextKey key) { return removeName(key.name); }

  // Runs writes (sets and removes on this store) as one transaction: they all
  // take effect, or none does when writes returns false or a commit fails.
  // Writes outside it stay one transaction each.
  bool transaction(const std::function<bool()>& writes);

  // The application's store file in the user's data folder.
  static QString defaultPath();

 private:
  enum class Opening { opened, damaged, failed };
  Opening openAt(const QString& path);
  Opening failure(int code);
  void moveAside(const QString& path);
  void close();
  bool removeName(const char* name);
  sqlite3_stmt* statement(int which) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statements_[4] = {};
  QString damagedFilePath_;
  QString openError_;
  bool inTransaction_ = false;
};

}  // namespace velmaro
