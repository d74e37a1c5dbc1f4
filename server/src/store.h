#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql.h"

namespace velmaro {

struct UserRecord {
  std::string id;
  std::string account;
  std::string passHash;
};

// What one signed request needs to know about its caller, read in one query.
struct CallerView {
  bool userExists = false;
  std::string account;
  bool hasSession = false;
  bool kicked = false;
  std::string platform;
  std::string version;
  int64_t lastSeen = 0;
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

struct UpdateNotice {
  std::string url;
  int64_t forced = 0;
  std::string type;
  int64_t belowBuild = 0;  // 0: every build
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

// Every query the server makes, over either backend. Nothing here is cached in
// process memory, so several server processes on one database act as one.
class Store {
 public:
  explicit Store(db::Database& db) : db_(db) {}

  db::Database& database() { return db_; }

  // Accounts and sessions.
  bool createUser(const UserRecord& user, int64_t now);  // false: account taken
  std::optional<UserRecord> userByAccount(const std::string& account);
  CallerView caller(const std::string& uid, const std::string& device);
  void touchSession(const std::string& uid, const std::string& device, const std::string& platform,
                    const std::string& version, int64_t now, bool freshLogin);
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
  std::vector<SourceRecord> sources(const std::string& uid);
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

  // Update notice.
  std::optional<UpdateNotice> updateNotice();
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
  db::Database& db_;
};

}  // namespace velmaro
