#include <string>
#include <vector>

#include "db/sql.h"

namespace velmaro::db {
namespace {

// Each step is one version; a step is applied with its version record in one
// transaction. Types are written for SQLite and translated for PostgreSQL.
const std::vector<std::vector<std::string>>& steps() {
  // Each step's position plus one is the version it brings the database to: the first entry makes
  // version 1, the third makes version 3.
  static const std::vector<std::vector<std::string>> kSteps = {
      {
          "CREATE TABLE users (id TEXT PRIMARY KEY, account TEXT NOT NULL UNIQUE,"
          " pass_hash TEXT NOT NULL, created_at INTEGER NOT NULL)",
          "CREATE TABLE sessions (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " device TEXT NOT NULL, platform TEXT NOT NULL, version TEXT NOT NULL,"
          " last_seen INTEGER NOT NULL, kicked INTEGER NOT NULL DEFAULT 0,"
          " PRIMARY KEY (user_id, device))",
          "CREATE TABLE sources (id SERIALKEY,"
          " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " origin INTEGER NOT NULL, name TEXT NOT NULL, url TEXT NOT NULL,"
          " content TEXT NOT NULL DEFAULT '', file_md5 TEXT NOT NULL DEFAULT '',"
          " share_code INTEGER NOT NULL UNIQUE, state INTEGER NOT NULL DEFAULT 0,"
          " created_at INTEGER NOT NULL)",
          "CREATE INDEX sources_by_user ON sources (user_id, id)",
          "CREATE INDEX sources_by_file ON sources (file_md5, id)",
          "CREATE TABLE throttles (key TEXT PRIMARY KEY, failures INTEGER NOT NULL,"
          " window_start INTEGER NOT NULL, locked_until INTEGER NOT NULL)",
          "CREATE TABLE verify_codes (user_id TEXT PRIMARY KEY REFERENCES users(id)"
          " ON DELETE CASCADE, code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL,"
          " tries_left INTEGER NOT NULL, sent_at INTEGER NOT NULL)",
          "CREATE TABLE update_notice (id INTEGER PRIMARY KEY CHECK (id = 1),"
          " update_url TEXT NOT NULL, forced_update INTEGER NOT NULL,"
          " update_type TEXT NOT NULL, below_build INTEGER NOT NULL)",
      },
      {
          "CREATE TABLE sts_grants (access_key_id TEXT PRIMARY KEY, secret TEXT NOT NULL,"
          " token_hash TEXT NOT NULL UNIQUE,"
          " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " key_prefix TEXT NOT NULL, expires_at INTEGER NOT NULL, issued_ms INTEGER NOT NULL)",
          "CREATE INDEX sts_grants_by_user ON sts_grants (user_id, expires_at)",
          "CREATE TABLE objects (key TEXT PRIMARY KEY, content BLOB NOT NULL,"
          " md5 TEXT NOT NULL, size INTEGER NOT NULL,"
          " user_id TEXT REFERENCES users(id) ON DELETE SET NULL, created_at INTEGER NOT NULL)",
          "CREATE INDEX objects_by_md5 ON objects (md5, created_at)",
      },
      {
          // A favourite names a channel by its group and name, as the playlist
          // gives them: channels have no identifier that survives a reload.
          // Entries are found by plain comparison within the account (at most a
          // thousand rows), not by a unique index: PostgreSQL cannot index two
          // texts of 512 four-byte characters.
          "CREATE TABLE favourites (id SERIALKEY,"
          " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,"
          " group_name TEXT NOT NULL, name TEXT NOT NULL, created_at INTEGER NOT NULL)",
          "CREATE INDEX favourites_by_user ON favourites (user_id, id)",
          "CREATE INDEX favourites_by_source ON favourites (source_id)",
      },
  };
  // The function-local static is built on the first call and shared by every later call.
  return kSteps;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so text a replacement inserts is never searched
  // again. For "a INTEGER, b INTEGER" with INTEGER→BIGINT, the second match is found starting just
  // past the first "BIGINT".
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::string translate(std::string sql, Dialect dialect) {
  if (dialect == Dialect::Sqlite) {
    // SERIALKEY stands for an auto-numbered primary key; on SQLite it becomes an INTEGER PRIMARY
    // KEY with AUTOINCREMENT.
    replaceAll(sql, "SERIALKEY", "INTEGER PRIMARY KEY AUTOINCREMENT");
  } else {
    // SERIALKEY is replaced before INTEGER. Its PostgreSQL form contains no "INTEGER", so the next
    // line leaves it alone, while every other INTEGER column becomes BIGINT to hold the 64-bit
    // values bound as int64_t.
    replaceAll(sql, "SERIALKEY", "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    replaceAll(sql, "INTEGER", "BIGINT");
    // BLOB is SQLite's byte type and BYTEA is PostgreSQL's; query decodes BYTEA columns from hex.
    replaceAll(sql, "BLOB", "BYTEA");
  }
  return sql;
}

}  // namespace

void migrate(Database& db) {
  const auto& all = steps();
  const bool sqlite = db.dialect() == Dialect::Sqlite;
  // Running the whole read, apply and record sequence in one transaction means a failing statement
  // rolls back both the schema changes and the version update, so the next start retries from the
  // same version.
  db.transaction([&](Connection& c) {
    int64_t version = 0;
    if (sqlite) {
      version = c.run("PRAGMA user_version").rows.at(0).integer(0);
    } else {
      // Several server processes may start together on one database.
      c.run("SELECT pg_advisory_xact_lock(7401)");
      // On a fresh database the table is created here and then given one row holding version 0.
      c.run("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
      auto r = c.run("SELECT version FROM schema_version");
      if (r.empty()) {
        c.run("INSERT INTO schema_version (version) VALUES (0)");
      } else {
        version = r.rows[0].integer(0);
      }
    }
    // A version equal to the number of steps is already current and runs no step.
    if (version > static_cast<int64_t>(all.size())) {
      throw DbError("the database was written by a newer server (schema version " +
                    std::to_string(version) + ")");
    }
    // Starting from version 1 with three steps, steps 1 and 2 run, and the recorded version
    // becomes 2 and then 3.
    for (size_t v = static_cast<size_t>(version); v < all.size(); ++v) {
      for (const auto& statement : all[v]) c.run(translate(statement, db.dialect()));
      if (sqlite) {
        c.run("PRAGMA user_version = " + std::to_string(v + 1));
      } else {
        c.run("UPDATE schema_version SET version = $1", {static_cast<int64_t>(v + 1)});
      }
    }
  });
}

}  // namespace velmaro::db
