#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/sql.h"

namespace velmaro {

struct UserRecord {
  std::string id;
  std::string account;
  std::string passHash;
};

struct UpdateNotice {
  std::string url;
  int64_t forced = 0;
  std::string type;
  int64_t belowBuild = 0;  // 0: every build
};

struct SourceRecord {
  int64_t id = 0;
  std::string userId;
  int64_t origin = 0;
  std::string name;
  std::string url;
  std::string content;
  std::string fileMd5;
  int64_t shareCode = 0;
  int64_t state = 0;
};

// A channel the account marked, named as its play source's playlist names it.
struct FavouriteRecord {
  int64_t id = 0;  // the order of addition
  int64_t sourceId = 0;
  std::string group;
  std::string name;
  int64_t createdAt = 0;
};

// What an operation reads besides its caller, in the caller's one query: on
// PostgreSQL every round trip costs about as much as the rest of the request.
enum class CallerRead { Session, UpdateNotice, Sources, Favourites };

// What one signed request needs to know about its caller, read in one query.
struct CallerView {
  bool userExists = false;
  std::string account;
  bool hasSession = false;
  bool kicked = false;
  std::string platform;
  std::string version;
  int64_t lastSeen = 0;
  std::optional<UpdateNotice> notice;       // read with CallerRead::UpdateNotice
  std::vector<SourceRecord> sources;        // read with CallerRead::Sources
  std::vector<FavouriteRecord> favourites;  // read with CallerRead::Favourites
};

struct UploadGrant {
  std::string accessKeyId;
  std::string secret;
  std::string tokenHash;
  std::string userId;
  std::string keyPrefix;
  int64_t expiresAt = 0;
  int64_t issuedMs = 0;
};

struct StoredObject {
  std::string key;
  std::string content;
  std::string md5;
};

struct AccountSummary {
  std::string id;
  std::string account;
  int64_t createdAt = 0;
  int64_t sources = 0;
  int64_t sessions = 0;
};

enum class InsertOutcome { Inserted, LimitReached };
enum class FavouriteOutcome { Added, Existing, LimitReached, NotOwnSource };

// Every query the server makes, over either backend. Nothing here is cached in
// process memory, so several server processes on one database act as one.
class Store {
 public:
  explicit Store(db::Database& db);
  ~Store();

  db::Database& database() { return db_; }

  // Accounts and sessions.
  bool createUser(const UserRecord& user, int64_t now);  // false: account taken
  std::optional<UserRecord> userByAccount(const std::string& account);
  CallerView caller(const std::string& uid, const std::string& device,
                    CallerRead also = CallerRead::Session);
  void touchSession(const std::string& uid, const std::string& device, const std::string& platform,
                    const std::string& version, int64_t now, bool freshLogin);
  // Records that an existing session was seen, with the platform and version it
  // now reports. Written in batches off the request path, without waiting for
  // the disk: losing a second of these in a crash is harmless. The write only
  // updates a session row that is still there, so it neither brings back a
  // deleted account's session nor clears a kick-out mark.
  void noteSeen(const std::string& uid, const std::string& device, const std::string& platform,
                const std::string& version, int64_t now);
  // Writes what noteSeen has gathered; the background writer calls it every second.
  void flushSeen();
  bool takeKick(const std::string& uid, const std::string& device);
  int64_t kickAll(const std::string& uid);
  bool deleteUser(const std::string& uid);
  void setPassword(const std::string& uid, const std::string& hash);

  // Failure counters shared by logins, codes and share-code lookups. Returns the
  // time until which `key` is locked (0: not locked).
  int64_t lockedUntil(const std::string& key, int64_t now);
  int64_t recordFailure(const std::string& key, int64_t now, int64_t window, int64_t limit,
                        int64_t lockSeconds);
  void clearFailures(const std::string& key);

  // Verification codes: one per account.
  std::optional<int64_t> codeSentAt(const std::string& uid);
  void putCode(const std::string& uid, const std::string& codeHash, int64_t expiresAt,
               int64_t tries, int64_t now);
  // Checks `codeHash`, spending one try; true consumes the code.
  bool useCode(const std::string& uid, const std::string& codeHash, int64_t now);

  // Play sources.
  InsertOutcome insertSource(SourceRecord& source, int64_t maxPerAccount, int64_t now);
  bool deleteSource(const std::string& uid, int64_t id);
  std::optional<SourceRecord> renameSource(const std::string& uid, int64_t id,
                                           const std::string& name);
  std::optional<SourceRecord> replaceSourceFile(const std::string& uid, int64_t id,
                                                const std::string& url, const std::string& md5);
  std::optional<SourceRecord> sourceByShareCode(int64_t shareCode);
  // The share code of the caller's own first source of that file, else 0.
  int64_t ownShareCodeForFile(const std::string& uid, const std::string& md5,
                              const std::string& url);

  // Favourites. Adding one the account has already leaves it as it was; either
  // way `favourite` ends as stored.
  FavouriteOutcome addFavourite(const std::string& uid, FavouriteRecord& favourite,
                                int64_t maxPerAccount, int64_t now);
  // False when the play source is not the caller's; a favourite that is not
  // there is already deleted.
  bool deleteFavourite(const std::string& uid, const FavouriteRecord& favourite);

  // Update notice.
  void setUpdateNotice(const std::optional<UpdateNotice>& notice);

  // Upload grants and stored objects.
  void insertGrant(const UploadGrant& grant, int64_t now);
  std::optional<UploadGrant> grantByKeyId(const std::string& accessKeyId);
  std::optional<UploadGrant> grantByTokenHash(const std::string& tokenHash);
  bool insertObject(const StoredObject& object, const std::string& uid, int64_t now);
  std::optional<StoredObject> object(const std::string& key);
  std::optional<std::string> firstObjectKeyWithMd5(const std::string& md5);

  std::vector<AccountSummary> accounts();

 private:
  struct Seen {
    std::string platform;
    std::string version;
    int64_t at = 0;
  };

  db::Database& db_;
  std::mutex seenMutex_;
  std::condition_variable seenWake_;
  std::map<std::pair<std::string, std::string>, Seen> seen_;
  bool stopping_ = false;
  std::thread seenWriter_;
};

}  // namespace velmaro
