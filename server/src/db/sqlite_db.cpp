/*
 * Backs the Database interface with SQLite: SqliteDatabase pools SqliteConnection objects, each
 * opened on the same file in WAL mode with foreign keys enforced, and each caching its prepared
 * statements by their text. Queries bind $1..$n parameters by name, step through all rows, and
 * return every non-NULL column as raw bytes in a string, so integers come back as decimal text for
 * Row::integer to parse. Transactions begin IMMEDIATE and roll back on any exception. The Row
 * accessors defined here serve both backends.
 */
#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "db/pool.h"
#include "db/sql.h"
#include "time_split.h"

namespace velmaro::db {

// One static empty string serves every NULL column, so the returned reference stays valid after
// the call.
const std::string& Row::text(size_t i) const {
  static const std::string kEmpty;
  const auto& c = cols.at(i);
  return c ? *c : kEmpty;
}

int64_t Row::integer(size_t i) const {
  const auto& c = cols.at(i);
  // NULL and "" both read as 0. Any other text is parsed by std::stoll: "42" gives 42, and
  // non-numeric text throws std::invalid_argument.
  if (!c || c->empty()) return 0;
  return std::stoll(*c);
}

namespace {

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, bool fullSync) {
    // NOMUTEX drops SQLite's per-connection locking; the pool lends each connection to only one
    // lease at a time.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed here;
      // the destructor does not run once the constructor throws.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open database: " + msg);
    }
    // A connection that meets a lock held by another connection retries for up to 10000 ms before
    // failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    // NORMAL keeps every commit through a process crash (kill -9); FULL also
    // through a power cut, at one fsync per commit.
    exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // SQLite enforces foreign keys only on connections that switch them on, and the schema's ON
    // DELETE CASCADE clauses depend on that.
    exec("PRAGMA foreign_keys=ON");
  }
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "error";
      sqlite3_free(err);
      throw DbError(msg);
    }
  }

  Result query(std::string_view sql, std::span<const SqlValue> params) override {
    const TimedPart timed(&RequestTimes::sql);
    sqlite3_stmt* stmt = prepare(sql);
    // The cached statement is reset and unbound first, so a run that an exception ended early
    // leaves no state behind for this one.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      // Parameters are bound by the name "$n"; a value whose name the statement does not use gets
      // index 0 and is skipped.
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;
      const SqlValue& v = params[i];
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(v)) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        // SQLITE_STATIC binds without copying; the caller's values outlive the steps, and the
        // bindings are cleared before query returns.
        rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        const auto& b = std::get<Blob>(v).bytes;
        rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_STATIC);
      }
      if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
    }
    Result result;
    while (true) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        const int ext = sqlite3_extended_errcode(db_);
        const std::string msg = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        // Unique and primary-key constraint failures set uniqueViolation, matching what the
        // PostgreSQL backend reports for SQLSTATE 23505.
        throw DbError(msg, ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY);
      }
      Row row;
      const int n = sqlite3_column_count(stmt);
      row.cols.reserve(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.cols.emplace_back();
        } else {
          // Reading each column as a blob returns text and blob bytes unchanged and numbers in
          // SQLite's text form, so 42 comes back as "42".
          const void* data = sqlite3_column_blob(stmt, c);
          const int len = sqlite3_column_bytes(stmt, c);
          row.cols.emplace_back(std::string(static_cast<const char*>(data), len));
        }
      }
      result.rows.push_back(std::move(row));
    }
    result.changes = sqlite3_changes64(db_);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
  }

 private:
  sqlite3_stmt* prepare(std::string_view sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
    std::string key(sql);
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived, since it stays cached until the
    // connection closes.
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      throw DbError(sqlite3_errmsg(db_));
    }
    statements_.emplace(std::move(key), stmt);
    return stmt;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> statements_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, size_t poolSize, bool fullSync)
      : pool_(poolSize,
              [path, fullSync] { return std::make_unique<SqliteConnection>(path, fullSync); }) {
    auto lease = pool_.acquire();  // fail at start, not at the first request
  }
  Dialect dialect() const override { return Dialect::Sqlite; }

  void withConnection(const std::function<void(Connection&)>& work) override {
    auto lease = pool_.acquire();
    // If work throws, the lease's destructor still returns the connection to the pool.
    work(*lease);
  }

  void transaction(const std::function<void(Connection&)>& work) override {
    auto lease = pool_.acquire();
    // IMMEDIATE takes the write lock up front, so two writers never deadlock
    // upgrading from a read lock.
    lease->exec("BEGIN IMMEDIATE");
    // BEGIN IMMEDIATE runs before the try: if it throws, there is no transaction to roll back, and
    // the lease returns the connection.
    try {
      work(*lease);
      lease->exec("COMMIT");
    } catch (...) {
      try {
        // If ROLLBACK itself fails, the connection is dropped rather than returned with a
        // transaction possibly still open. In every case the original exception is rethrown.
        lease->exec("ROLLBACK");
      } catch (...) {
        lease.discard();
      }
      throw;
    }
  }

 private:
  Pool<SqliteConnection> pool_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, size_t poolSize, bool fullSync) {
  return std::make_unique<SqliteDatabase>(path, poolSize, fullSync);
}

}  // namespace velmaro::db
