/*
 * Keeps accounts, sessions, login throttles, verification codes, sources, favourites, upload
 * grants, stored objects and the single update notice in SQL over db::Database. Each method
 * borrows a connection through withConnection, or through transaction when several statements must
 * succeed or fail together. Statements use $n placeholders with ON CONFLICT and RETURNING in forms
 * both SQLite and PostgreSQL accept, and branch on the dialect where the two differ. Last-seen
 * times are buffered in memory by noteSeen and written in batches by a background thread that the
 * constructor starts and the destructor stops. caller() reads a requester's account and session
 * together with at most one extra set of rows.
 */
#include "store.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velmaro {

using db::Connection;
using db::Result;

namespace {

// The order here must match sourceFromRow's indexes, because SELECT and RETURNING use this list
// for every source read.
constexpr const char* kSourceColumns =
    "id, user_id, origin, name, url, content, file_md5, share_code, state";

// The source's columns start at `at` (after the caller's when read with it).
SourceRecord sourceFromRow(const db::Row& r, size_t at = 0) {
  // With at = 5, as in caller()'s joined rows, the source's id is column 5 and its state column
  // 13.
  return SourceRecord{r.integer(at),  r.text(at + 1),    r.integer(at + 2),
                      r.text(at + 3), r.text(at + 4),    r.text(at + 5),
                      r.text(at + 6), r.integer(at + 7), r.integer(at + 8)};
}

// Nine digits: small enough to type on a remote's keypad, large enough that
// guessing, which is also throttled, finds nothing.
int64_t newShareCode() { return 100000000 + static_cast<int64_t>(randombytes_uniform(900000000)); }

// The favourite's columns start at `at`; its texts are moved out of the row.
FavouriteRecord takeFavourite(db::Row& r, size_t at) {
  // The columns are id, source_id, group_name, name and created_at. A NULL group or name becomes
  // an empty string.
  return FavouriteRecord{r.integer(at), r.integer(at + 1),
                         std::move(r.cols[at + 2]).value_or(std::string()),
                         std::move(r.cols[at + 3]).value_or(std::string()), r.integer(at + 4)};
}

// Reads only the first row. An UPDATE ... RETURNING that matched no row of that id and owner gives
// nothing.
std::optional<SourceRecord> firstSource(const Result& r) {
  if (r.empty()) return std::nullopt;
  return sourceFromRow(r.rows[0]);
}

}  // namespace

bool Store::createUser(const UserRecord& user, int64_t now) {
  bool created = false;
  db_.withConnection([&](Connection& c) {
    // The conflict clause covers only the account column, so an account name already taken changes
    // no row and returns false.
    created = c.run(
                   "INSERT INTO users (id, account, pass_hash, created_at) VALUES ($1, $2, $3, $4)"
                   " ON CONFLICT (account) DO NOTHING",
                   {user.id, user.account, user.passHash, now})
                  .changes == 1;
  });
  return created;
}

std::optional<UserRecord> Store::userByAccount(const std::string& account) {
  std::optional<UserRecord> user;
  db_.withConnection([&](Connection& c) {
    auto r = c.run("SELECT id, account, pass_hash FROM users WHERE account = $1", {account});
    if (!r.empty()) user = UserRecord{r.rows[0].text(0), r.rows[0].text(1), r.rows[0].text(2)};
  });
  return user;
}

// The writer waits up to one second between flushes. It unlocks before flushSeen, so noteSeen
// callers never wait on the database write. A stop that arrives during the wait ends it at once
// and is followed by one more flush.
Store::Store(db::Database& db) : db_(db) {
  seenWriter_ = std::thread([this] {
    std::unique_lock lock(seenMutex_);
    while (!stopping_) {
      seenWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
      lock.unlock();
      flushSeen();
      lock.lock();
    }
  });
}

Store::~Store() {
  {
    // Setting stopping_ under the same mutex the wait uses means the predicate cannot miss it
    // between its check and its sleep.
    std::lock_guard lock(seenMutex_);
    stopping_ = true;
  }
  seenWake_.notify_one();
  seenWriter_.join();
}

CallerView Store::caller(const std::string& uid, const std::string& device, CallerRead also) {
  // The caller's row comes first; what the operation reads as well joins it, so
  // the request makes one round trip. The outer join on one row answers even
  // for an unknown uid (with NULLs), so the notice is read in any case.
  static const std::string kCaller =
      "SELECT u.account, s.kicked, s.platform, s.version, s.last_seen FROM users u"
      " LEFT JOIN sessions s ON s.user_id = u.id AND s.device = $2 WHERE u.id = $1";
  static const std::string kWithNotice =
      "SELECT u.account, s.kicked, s.platform, s.version, s.last_seen,"
      " n.update_url, n.forced_update, n.update_type, n.below_build FROM (SELECT 1) AS one"
      " LEFT JOIN users u ON u.id = $1"
      " LEFT JOIN sessions s ON s.user_id = u.id AND s.device = $2"
      " LEFT JOIN update_notice n ON n.id = 1";
  static const std::string kWithSources =
      "SELECT u.account, s.kicked, s.platform, s.version, s.last_seen, src.id, src.user_id,"
      " src.origin, src.name, src.url, src.content, src.file_md5, src.share_code, src.state"
      " FROM users u LEFT JOIN sessions s ON s.user_id = u.id AND s.device = $2"
      " LEFT JOIN sources src ON src.user_id = u.id WHERE u.id = $1";
  static const std::string kWithFavourites =
      "SELECT u.account, s.kicked, s.platform, s.version, s.last_seen, f.id, f.source_id,"
      " f.group_name, f.name, f.created_at"
      " FROM users u LEFT JOIN sessions s ON s.user_id = u.id AND s.device = $2"
      " LEFT JOIN favourites f ON f.user_id = u.id WHERE u.id = $1";
  static const std::string kNotice =
      "SELECT NULL, NULL, NULL, NULL, NULL, update_url, forced_update, update_type, below_build"
      " FROM update_notice WHERE id = 1";
  static const std::string kSources = std::string("SELECT NULL, NULL, NULL, NULL, NULL, ") +
                                      kSourceColumns +
                                      " FROM sources WHERE user_id = $1 ORDER BY id";
  static const std::string kFavourites =
      "SELECT id, source_id, group_name, name, created_at FROM favourites WHERE user_id = $1"
      " ORDER BY id";
  // The caller's own columns (account, kicked, platform, version, last_seen) take indexes 0 to 4,
  // so any extra columns start at 5.
  constexpr size_t kExtra = 5;
  CallerView view;
  db_.withConnection([&](Connection& c) {
    // SQLite has no round trip to save, and there the plain statements one after
    // the other measured faster than the joins.
    const bool joined = db_.dialect() == db::Dialect::Postgres;
    // On SQLite the caller's row is always read alone, and the extra rows are fetched below and
    // shaped like the joined result, so the parsing after them is shared.
    const std::string& sql = !joined                            ? kCaller
                             : also == CallerRead::UpdateNotice ? kWithNotice
                             : also == CallerRead::Sources      ? kWithSources
                             : also == CallerRead::Favourites   ? kWithFavourites
                                                                : kCaller;
    auto r = c.run(sql, {uid, device});
    if (!joined && also == CallerRead::UpdateNotice) {
      auto notice = c.run(kNotice);
      // An unknown uid still needs a row of five NULLs, so the notice columns land at index 5 as
      // they do in the (SELECT 1) join.
      if (r.empty()) r.rows.push_back(db::Row{std::vector<std::optional<std::string>>(kExtra)});
      if (!notice.empty()) {
        // Copies the notice's columns from index 5 on, skipping the five NULL placeholders at its
        // start.
        r.rows[0].cols.insert(r.rows[0].cols.end(), notice.rows[0].cols.begin() + kExtra,
                              notice.rows[0].cols.end());
      }
    }
    // Each source row's five leading NULLs are overwritten with the caller's columns. When there
    // are no sources, the caller's single row is kept, as a LEFT JOIN would give it with NULL
    // source columns.
    if (!joined && also == CallerRead::Sources && !r.empty()) {
      auto sources = c.run(kSources, {uid});
      for (auto& row : sources.rows) {
        for (size_t i = 0; i < kExtra; ++i) row.cols[i] = r.rows[0].cols[i];
      }
      if (!sources.empty()) r.rows = std::move(sources.rows);
    }
    // Read on their own rows: the caller's columns are not copied into each.
    Result favourites;
    // Read only for a known uid, with the favourite's columns starting at 0.
    if (!joined && also == CallerRead::Favourites && !r.empty()) {
      favourites = c.run(kFavourites, {uid});
    }
    // The WHERE u.id statements return no row for an unknown uid, which leaves every field of the
    // view at its default. The notice statements always return one row.
    if (r.empty()) return;
    const auto& row = r.rows[0];
    // Parsed before the user check, so an unknown uid still receives the notice. On SQLite with no
    // notice row the caller's row has only five columns, which is what the size test covers.
    if (also == CallerRead::UpdateNotice && row.cols.size() > kExtra && !row.isNull(kExtra)) {
      view.notice = UpdateNotice{row.text(kExtra), row.integer(kExtra + 1), row.text(kExtra + 2),
                                 row.integer(kExtra + 3)};
    }
    // A NULL account means the uid matched no user: the outer join of kWithNotice gives it, and so
    // does the row made up above.
    if (row.isNull(0)) return;
    view.userExists = true;
    view.account = row.text(0);
    // The session columns are NULL when the LEFT JOIN found no session for this device.
    view.hasSession = !row.isNull(1);
    view.kicked = row.integer(1) != 0;
    view.platform = row.text(2);
    view.version = row.text(3);
    view.lastSeen = row.integer(4);
    if (also == CallerRead::Favourites) {
      auto& rows = joined ? r.rows : favourites.rows;
      const size_t at = joined ? kExtra : 0;
      view.favourites.reserve(rows.size());
      for (auto& each : rows) {
        // A user with no favourites still yields one joined row whose favourite columns are NULL,
        // and that row is skipped here.
        if (each.cols.size() <= at || each.isNull(at)) continue;
        view.favourites.push_back(takeFavourite(each, at));
      }
      // In order here for the reason given for sources below.
      const auto byId = [](const FavouriteRecord& a, const FavouriteRecord& b) {
        return a.id < b.id;
      };
      // SQLite's separate statement already orders by id, so the sort runs only for the joined
      // rows, which come unordered.
      if (!std::is_sorted(view.favourites.begin(), view.favourites.end(), byId)) {
        std::sort(view.favourites.begin(), view.favourites.end(), byId);
      }
      return;
    }
    if (also != CallerRead::Sources) return;
    for (const auto& each : r.rows) {
      // As with favourites, the single row of a user without sources has a NULL source id and adds
      // nothing.
      if (each.cols.size() <= kExtra || each.isNull(kExtra)) continue;
      view.sources.push_back(sourceFromRow(each, kExtra));
    }
    // Put in order here, not in the statement: PostgreSQL's sort of the joined
    // rows grew and shrank the backend's heap on every call (page faults that
    // doubled the query's CPU), and one account has only a few sources.
    std::sort(view.sources.begin(), view.sources.end(),
              [](const SourceRecord& a, const SourceRecord& b) { return a.id < b.id; });
  });
  return view;
}

void Store::noteSeen(const std::string& uid, const std::string& device, const std::string& platform,
                     const std::string& version, int64_t now) {
  std::lock_guard lock(seenMutex_);
  // A later note for the same uid and device replaces the earlier one, so each session is written
  // at most once per batch, with its newest values.
  seen_[{uid, device}] = Seen{platform, version, now};
}

void Store::flushSeen() {
  std::map<std::pair<std::string, std::string>, Seen> batch;
  {
    std::lock_guard lock(seenMutex_);
    // The swap empties the shared map under the lock, and the database writes then run without
    // holding it.
    batch.swap(seen_);
  }
  if (batch.empty()) return;
  try {
    db_.transaction([&](Connection& c) {
      // SET LOCAL applies to this transaction only. Without a synchronous commit, a crash can lose
      // the latest last-seen times and nothing else.
      if (db_.dialect() == db::Dialect::Postgres) c.run("SET LOCAL synchronous_commit TO OFF");
      for (const auto& [key, seen] : batch) {
        // The last_seen <= $5 condition stops an older batch from overwriting a newer time set by
        // touchSession. A session that no longer exists is not recreated.
        c.run(
            "UPDATE sessions SET platform = $3, version = $4, last_seen = $5"
            " WHERE user_id = $1 AND device = $2 AND last_seen <= $5",
            {key.first, key.second, seen.platform, seen.version, seen.at});
      }
    });
  } catch (const std::exception& e) {
    // The next request of each session notes it again.
    std::fprintf(stderr, "last-seen write failed: %s\n", e.what());
  }
}

void Store::touchSession(const std::string& uid, const std::string& device,
                         const std::string& platform, const std::string& version, int64_t now,
                         bool freshLogin) {
  db_.withConnection([&](Connection& c) {
    // A fresh login clears kicked. Other calls keep an existing kicked mark, and a newly inserted
    // row always starts unkicked.
    if (freshLogin) {
      c.run(
          "INSERT INTO sessions (user_id, device, platform, version, last_seen, kicked)"
          " VALUES ($1, $2, $3, $4, $5, 0) ON CONFLICT (user_id, device) DO UPDATE SET"
          " platform = excluded.platform, version = excluded.version,"
          " last_seen = excluded.last_seen, kicked = 0",
          {uid, device, platform, version, now});
    } else {
      // A kicked session keeps its mark until user/check has delivered it.
      c.run(
          "INSERT INTO sessions (user_id, device, platform, version, last_seen, kicked)"
          " VALUES ($1, $2, $3, $4, $5, 0) ON CONFLICT (user_id, device) DO UPDATE SET"
          " platform = excluded.platform, version = excluded.version,"
          " last_seen = excluded.last_seen",
          {uid, device, platform, version, now});
    }
  });
}

bool Store::takeKick(const std::string& uid, const std::string& device) {
  bool taken = false;
  db_.withConnection([&](Connection& c) {
    // The row is deleted only when it is marked kicked, so the first call returns true and any
    // later call finds nothing and returns false.
    taken = c.run("DELETE FROM sessions WHERE user_id = $1 AND device = $2 AND kicked = 1",
                  {uid, device})
                .changes == 1;
  });
  return taken;
}

int64_t Store::kickAll(const std::string& uid) {
  int64_t n = 0;
  db_.withConnection([&](Connection& c) {
    // Returns the number of sessions marked, 0 when the user has none.
    n = c.run("UPDATE sessions SET kicked = 1 WHERE user_id = $1", {uid}).changes;
  });
  return n;
}

bool Store::deleteUser(const std::string& uid) {
  bool deleted = false;
  db_.transaction([&](Connection& c) {
    // Explicit deletes as well as the cascades: the result must not depend on
    // a connection setting.
    c.run("DELETE FROM favourites WHERE user_id = $1", {uid});
    c.run("DELETE FROM sources WHERE user_id = $1", {uid});
    c.run("DELETE FROM sessions WHERE user_id = $1", {uid});
    c.run("DELETE FROM verify_codes WHERE user_id = $1", {uid});
    c.run("DELETE FROM sts_grants WHERE user_id = $1", {uid});
    // Uploaded objects stay served under their keys with no owner, while every row that belongs to
    // the account is removed.
    c.run("UPDATE objects SET user_id = NULL WHERE user_id = $1", {uid});
    // The deletes above match nothing for an unknown uid, and this one then returns false.
    deleted = c.run("DELETE FROM users WHERE id = $1", {uid}).changes == 1;
  });
  return deleted;
}

void Store::setPassword(const std::string& uid, const std::string& hash) {
  db_.withConnection([&](Connection& c) {
    c.run("UPDATE users SET pass_hash = $2 WHERE id = $1", {uid, hash});
  });
}

int64_t Store::lockedUntil(const std::string& key, int64_t now) {
  int64_t until = 0;
  db_.withConnection([&](Connection& c) {
    auto r = c.run("SELECT locked_until FROM throttles WHERE key = $1", {key});
    // The result is 0 when there is no row or the lock has passed. With locked_until 1000, now 999
    // gives 1000 and now 1000 gives 0.
    if (!r.empty() && r.rows[0].integer(0) > now) until = r.rows[0].integer(0);
  });
  return until;
}

int64_t Store::recordFailure(const std::string& key, int64_t now, int64_t window, int64_t limit,
                             int64_t lockSeconds) {
  int64_t until = 0;
  db_.transaction([&](Connection& c) {
    // One statement counts within the window and starts a new window when the
    // old one has passed, so concurrent failures are all counted.
    auto r = c.run(
        "INSERT INTO throttles (key, failures, window_start, locked_until) VALUES ($1, 1, $2, 0)"
        " ON CONFLICT (key) DO UPDATE SET"
        " failures = CASE WHEN throttles.window_start + $3 <= $2 THEN 1"
        "                 ELSE throttles.failures + 1 END,"
        " window_start = CASE WHEN throttles.window_start + $3 <= $2 THEN $2"
        "                     ELSE throttles.window_start END"
        " RETURNING failures, locked_until",
        {key, now, window});
    // With window 60 and limit 5, a first failure at t=100 inserts failures 1 and window start
    // 100. One at t=130 makes it 2. One at t=160 or later resets it to 1 and moves the window
    // start to 160.
    const int64_t failures = r.rows.at(0).integer(0);
    until = r.rows.at(0).integer(1);
    // Reaching the limit sets the lock and restarts the count at zero in a new window from now, so
    // the count after the lock starts fresh.
    if (failures >= limit) {
      until = now + lockSeconds;
      c.run(
          "UPDATE throttles SET locked_until = $2, failures = 0, window_start = $3 WHERE key = $1",
          {key, until, now});
    }
  });
  // A lock still in force from before is returned too, and an expired one counts as 0.
  return until > now ? until : 0;
}

void Store::clearFailures(const std::string& key) {
  // Removes the whole row, ending any lock as well as the count.
  db_.withConnection([&](Connection& c) { c.run("DELETE FROM throttles WHERE key = $1", {key}); });
}

std::optional<int64_t> Store::codeSentAt(const std::string& uid) {
  std::optional<int64_t> at;
  db_.withConnection([&](Connection& c) {
    auto r = c.run("SELECT sent_at FROM verify_codes WHERE user_id = $1", {uid});
    if (!r.empty()) at = r.rows[0].integer(0);
  });
  return at;
}

void Store::putCode(const std::string& uid, const std::string& codeHash, int64_t expiresAt,
                    int64_t tries, int64_t now) {
  db_.withConnection([&](Connection& c) {
    // One code per user: a new code replaces the old one, its expiry, its tries and its send time.
    c.run(
        "INSERT INTO verify_codes (user_id, code_hash, expires_at, tries_left, sent_at)"
        " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (user_id) DO UPDATE SET"
        " code_hash = excluded.code_hash, expires_at = excluded.expires_at,"
        " tries_left = excluded.tries_left, sent_at = excluded.sent_at",
        {uid, codeHash, expiresAt, tries, now});
  });
}

bool Store::useCode(const std::string& uid, const std::string& codeHash, int64_t now) {
  bool ok = false;
  db_.transaction([&](Connection& c) {
    // Spend the try first, so that parallel guesses cannot share one.
    auto r = c.run(
        "UPDATE verify_codes SET tries_left = tries_left - 1"
        " WHERE user_id = $1 AND tries_left > 0 AND expires_at > $2 RETURNING code_hash",
        {uid, now});
    // No row means there is no code, it has expired or its tries are spent, and all three give
    // false without a comparison.
    if (r.empty()) return;
    const std::string& stored = r.rows[0].text(0);
    // The sizes are compared first because sodium_memcmp compares a fixed length. It takes the
    // same time wherever the bytes differ.
    ok = stored.size() == codeHash.size() &&
         sodium_memcmp(stored.data(), codeHash.data(), stored.size()) == 0;
    // A matched code is deleted, so it works only once.
    if (ok) c.run("DELETE FROM verify_codes WHERE user_id = $1", {uid});
  });
  return ok;
}

InsertOutcome Store::insertSource(SourceRecord& source, int64_t maxPerAccount, int64_t now) {
  InsertOutcome outcome = InsertOutcome::Inserted;
  const bool postgres = db_.dialect() == db::Dialect::Postgres;
  db_.transaction([&](Connection& c) {
    // SQLite's write transaction is exclusive already; PostgreSQL needs the
    // account row locked so that two processes cannot both add the tenth source.
    if (postgres) c.run("SELECT id FROM users WHERE id = $1 FOR UPDATE", {source.userId});
    const int64_t count = c.run("SELECT COUNT(*) FROM sources WHERE user_id = $1", {source.userId})
                              .rows.at(0)
                              .integer(0);
    // At the limit nothing is inserted. With the default of ten, a tenth source is refused when
    // ten already exist.
    if (count >= maxPerAccount) {
      outcome = InsertOutcome::LimitReached;
      return;
    }
    // DO NOTHING with RETURNING yields no row when the drawn share code is taken, so another code
    // is drawn, up to 16 times.
    for (int attempt = 0; attempt < 16; ++attempt) {
      // randombytes_uniform(900000000) gives 0 to 899999999, so every code runs from 100000000 to
      // 999999999 and always has nine digits.
      source.shareCode = newShareCode();
      auto r =
          c.run(std::string("INSERT INTO sources (user_id, origin, name, url, content, file_md5,"
                            " share_code, state, created_at)"
                            " VALUES ($1, $2, $3, $4, $5, $6, $7, 0, $8)"
                            " ON CONFLICT (share_code) DO NOTHING RETURNING id"),
                {source.userId, source.origin, source.name, source.url, source.content,
                 source.fileMd5, source.shareCode, now});
      if (!r.empty()) {
        source.id = r.rows[0].integer(0);
        source.state = 0;
        return;
      }
    }
    // Throwing inside the transaction rolls it back, so nothing from this call remains.
    throw db::DbError("no free share code");
  });
  return outcome;
}

bool Store::deleteSource(const std::string& uid, int64_t id) {
  bool deleted = false;
  db_.transaction([&](Connection& c) {
    // Explicitly, as deleteUser does, besides the cascade.
    c.run("DELETE FROM favourites WHERE source_id = $1 AND user_id = $2", {id, uid});
    // For a source the user does not own, both deletes match nothing and the result is false.
    deleted = c.run("DELETE FROM sources WHERE id = $1 AND user_id = $2", {id, uid}).changes == 1;
  });
  return deleted;
}

FavouriteOutcome Store::addFavourite(const std::string& uid, FavouriteRecord& f,
                                     int64_t maxPerAccount, int64_t now) {
  FavouriteOutcome outcome = FavouriteOutcome::Added;
  const bool postgres = db_.dialect() == db::Dialect::Postgres;
  db_.transaction([&](Connection& c) {
    // As for sources: on PostgreSQL the account row, locked, keeps two
    // processes from both adding the last one the limit allows, or one entry twice.
    if (postgres) c.run("SELECT id FROM users WHERE id = $1 FOR UPDATE", {uid});
    // Ownership is checked first, so the lookups below never see another account's source.
    if (c.run("SELECT id FROM sources WHERE id = $1 AND user_id = $2", {f.sourceId, uid}).empty()) {
      outcome = FavouriteOutcome::NotOwnSource;
      return;
    }
    auto found = c.run(
        "SELECT id, created_at FROM favourites"
        " WHERE source_id = $1 AND group_name = $2 AND name = $3",
        {f.sourceId, f.group, f.name});
    // A duplicate is found before the limit is counted, so adding an existing entry at the limit
    // returns Existing with its stored id and time, not LimitReached.
    if (!found.empty()) {
      f.id = found.rows[0].integer(0);
      f.createdAt = found.rows[0].integer(1);
      outcome = FavouriteOutcome::Existing;
      return;
    }
    const int64_t count =
        c.run("SELECT COUNT(*) FROM favourites WHERE user_id = $1", {uid}).rows.at(0).integer(0);
    if (count >= maxPerAccount) {
      outcome = FavouriteOutcome::LimitReached;
      return;
    }
    f.id = c.run(
                "INSERT INTO favourites (user_id, source_id, group_name, name, created_at)"
                " VALUES ($1, $2, $3, $4, $5) RETURNING id",
                {uid, f.sourceId, f.group, f.name, now})
               .rows.at(0)
               .integer(0);
    f.createdAt = now;
  });
  return outcome;
}

bool Store::deleteFavourite(const std::string& uid, const FavouriteRecord& f) {
  bool own = false;
  db_.withConnection([&](Connection& c) {
    // The result says whether the source is the user's, not whether a row was deleted. Deleting an
    // absent favourite of an own source still returns true.
    own =
        !c.run("SELECT id FROM sources WHERE id = $1 AND user_id = $2", {f.sourceId, uid}).empty();
    if (!own) return;
    c.run(
        "DELETE FROM favourites"
        " WHERE source_id = $1 AND user_id = $2 AND group_name = $3 AND name = $4",
        {f.sourceId, uid, f.group, f.name});
  });
  return own;
}

std::optional<SourceRecord> Store::renameSource(const std::string& uid, int64_t id,
                                                const std::string& name) {
  std::optional<SourceRecord> out;
  db_.withConnection([&](Connection& c) {
    // RETURNING gives the row as updated, and nothing when the id is not the user's.
    out =
        firstSource(c.run(std::string("UPDATE sources SET name = $3 WHERE id = $1 AND user_id = $2"
                                      " RETURNING ") +
                              kSourceColumns,
                          {id, uid, name}));
  });
  return out;
}

std::optional<SourceRecord> Store::replaceSourceFile(const std::string& uid, int64_t id,
                                                     const std::string& url,
                                                     const std::string& md5) {
  std::optional<SourceRecord> out;
  db_.withConnection([&](Connection& c) {
    // The old text no longer describes the new file; the client does not send the new one.
    out = firstSource(c.run(std::string("UPDATE sources SET url = $3, file_md5 = $4, content = ''"
                                        " WHERE id = $1 AND user_id = $2 RETURNING ") +
                                kSourceColumns,
                            {id, uid, url, md5}));
  });
  return out;
}

std::optional<SourceRecord> Store::sourceByShareCode(int64_t shareCode) {
  std::optional<SourceRecord> out;
  db_.withConnection([&](Connection& c) {
    // Share codes are unique, as the insert's conflict clause relies on, so at most one source
    // matches.
    out = firstSource(
        c.run(std::string("SELECT ") + kSourceColumns + " FROM sources WHERE share_code = $1",
              {shareCode}));
  });
  return out;
}

int64_t Store::ownShareCodeForFile(const std::string& uid, const std::string& md5,
                                   const std::string& url) {
  int64_t code = 0;
  db_.withConnection([&](Connection& c) {
    // The oldest matching source by id wins. 0 means none, and 0 can never be a share code.
    auto r = c.run(
        "SELECT share_code FROM sources WHERE user_id = $1 AND file_md5 = $2 AND url = $3"
        " ORDER BY id LIMIT 1",
        {uid, md5, url});
    if (!r.empty()) code = r.rows[0].integer(0);
  });
  return code;
}

void Store::setUpdateNotice(const std::optional<UpdateNotice>& notice) {
  db_.withConnection([&](Connection& c) {
    // Only the row with id 1 exists, and an empty notice removes it.
    if (!notice) {
      c.run("DELETE FROM update_notice WHERE id = 1");
      return;
    }
    c.run(
        "INSERT INTO update_notice (id, update_url, forced_update, update_type, below_build)"
        " VALUES (1, $1, $2, $3, $4) ON CONFLICT (id) DO UPDATE SET"
        " update_url = excluded.update_url, forced_update = excluded.forced_update,"
        " update_type = excluded.update_type, below_build = excluded.below_build",
        {notice->url, notice->forced, notice->type, notice->belowBuild});
  });
}

void Store::insertGrant(const UploadGrant& g, int64_t now) {
  db_.withConnection([&](Connection& c) {
    c.run("DELETE FROM sts_grants WHERE user_id = $1 AND expires_at <= $2", {g.userId, now});
    // The user's expired grants are removed first, and after the insert only the 20 newest by
    // issued_ms are kept, so a 21st live grant drops the oldest.
    c.run(
        "INSERT INTO sts_grants (access_key_id, secret, token_hash, user_id, key_prefix,"
        " expires_at, issued_ms) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {g.accessKeyId, g.secret, g.tokenHash, g.userId, g.keyPrefix, g.expiresAt, g.issuedMs});
    // A client caches its credentials for most of an hour; more than a few live
    // grants per account only means a client asking in a loop.
    c.run(
        "DELETE FROM sts_grants WHERE user_id = $1 AND access_key_id NOT IN"
        " (SELECT access_key_id FROM sts_grants WHERE user_id = $1"
        " ORDER BY issued_ms DESC LIMIT 20)",
        {g.userId});
  });
}

namespace {
std::optional<UploadGrant> grantFrom(const Result& r) {
  if (r.empty()) return std::nullopt;
  const auto& row = r.rows[0];
  // issuedMs is not read and is set to 0. Expired grants are returned as well, because expires_at
  // is not compared here.
  return UploadGrant{
      row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.integer(5), 0};
}
}  // namespace

std::optional<UploadGrant> Store::grantByKeyId(const std::string& accessKeyId) {
  std::optional<UploadGrant> g;
  db_.withConnection([&](Connection& c) {
    g =
        grantFrom(c.run("SELECT access_key_id, secret, token_hash, user_id, key_prefix, expires_at"
                        " FROM sts_grants WHERE access_key_id = $1",
                        {accessKeyId}));
  });
  return g;
}

std::optional<UploadGrant> Store::grantByTokenHash(const std::string& tokenHash) {
  std::optional<UploadGrant> g;
  db_.withConnection([&](Connection& c) {
    g =
        grantFrom(c.run("SELECT access_key_id, secret, token_hash, user_id, key_prefix, expires_at"
                        " FROM sts_grants WHERE token_hash = $1",
                        {tokenHash}));
  });
  return g;
}

bool Store::insertObject(const StoredObject& o, const std::string& uid, int64_t now) {
  bool inserted = false;
  db_.withConnection([&](Connection& c) {
    // Keys carry a millisecond time and random letters; a repeated key is a
    // replay and must not replace what is served under it.
    inserted =
        c.run(
             "INSERT INTO objects (key, content, md5, size, user_id, created_at)"
             " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (key) DO NOTHING",
             {o.key, db::Blob{o.content}, o.md5, static_cast<int64_t>(o.content.size()), uid, now})
            .changes == 1;
  });
  return inserted;
}

std::optional<StoredObject> Store::object(const std::string& key) {
  std::optional<StoredObject> o;
  db_.withConnection([&](Connection& c) {
    auto r = c.run("SELECT key, content, md5 FROM objects WHERE key = $1", {key});
    if (!r.empty()) o = StoredObject{r.rows[0].text(0), r.rows[0].text(1), r.rows[0].text(2)};
  });
  return o;
}

std::optional<std::string> Store::firstObjectKeyWithMd5(const std::string& md5) {
  std::optional<std::string> key;
  db_.withConnection([&](Connection& c) {
    // The oldest object with that MD5 wins, and the key breaks ties between objects created in the
    // same second.
    auto r =
        c.run("SELECT key FROM objects WHERE md5 = $1 ORDER BY created_at, key LIMIT 1", {md5});
    if (!r.empty()) key = r.rows[0].text(0);
  });
  return key;
}

std::vector<AccountSummary> Store::accounts() {
  std::vector<AccountSummary> out;
  db_.withConnection([&](Connection& c) {
    // The correlated counts give 0 for accounts with no sources or sessions, and every account
    // appears once, oldest first.
    auto r = c.run(
        "SELECT u.id, u.account, u.created_at,"
        " (SELECT COUNT(*) FROM sources s WHERE s.user_id = u.id),"
        " (SELECT COUNT(*) FROM sessions x WHERE x.user_id = u.id)"
        " FROM users u ORDER BY u.created_at, u.account");
    for (const auto& row : r.rows) {
      out.push_back({row.text(0), row.text(1), row.integer(2), row.integer(3), row.integer(4)});
    }
  });
  return out;
}

}  // namespace velmaro
