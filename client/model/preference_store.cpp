#include "model/preference_store.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmaro {
namespace {

enum Statement { kSelect, kUpsertInt, kUpsertText, kDelete };

// A rowid table on purpose: in a WITHOUT ROWID table a multi-megabyte value
// shares the b-tree with the small keys, and writing a neighbour then costs
// tens of milliseconds instead of well under one.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value NOT NULL"
    ")";

constexpr const char* kSql[] = {
    "SELECT value FROM prefs WHERE key = ?1",
    "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    "DELETE FROM prefs WHERE key = ?1",
};

class Reset {
 public:
  explicit Reset(sqlite3_stmt* s) : s_(s) {}
  ~Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3_stmt* s_;
};

}  // namespace

PreferenceStore::PreferenceStore(const QString& path) {
  const Opening opening = openAt(path);
  if (opening == Opening::opened) return;
  close();
  // A busy or unreadable store may well be healthy: its -wal holds the latest
  // acknowledged writes, so nothing is touched and the caller reports it.
  if (opening != Opening::damaged) return;
  moveAside(path);
  openError_.clear();
  if (openAt(path) != Opening::opened) close();
}

PreferenceStore::~PreferenceStore() { close(); }

PreferenceStore::Opening PreferenceStore::failure(int code) {
  openError_ = QString::fromUtf8(sqlite3_errstr(code));
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Opening::damaged : Opening::failed;
}

PreferenceStore::Opening PreferenceStore::openAt(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray file = QFile::encodeName(path);
  if (int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr);
      rc != SQLITE_OK) {
    return failure(rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Until the store is known to be healthy, closing it must not checkpoint
  // or delete its -wal: a damaged store is moved aside with it as it was.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db_, 2000);
  // synchronous=FULL: in WAL mode each commit is fsynced before it returns.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;";
  if (int rc = sqlite3_exec(db_, setup, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return failure(rc);
  }
  // A read-only file opens, and journal_mode reports nothing: only a write shows it.
  if (sqlite3_db_readonly(db_, "main") == 1) return failure(SQLITE_READONLY);
  if (int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return failure(rc);
  }
  // Reading the schema of a damaged file can still succeed; check the pages.
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(check);
  const auto* verdict =
      rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : nullptr;
  const bool healthy = verdict != nullptr && std::string_view(verdict) == "ok";
  sqlite3_finalize(check);
  if (!healthy) return failure(rc == SQLITE_ROW ? SQLITE_CORRUPT : rc);
  for (int i = 0; i < 4; ++i) {
    if (int code = sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                                      nullptr);
        code != SQLITE_OK) {
      return failure(code);
    }
  }
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return Opening::opened;
}

void PreferenceStore::moveAside(const QString& path) {
  // Kept for inspection; the -wal and -shm go with it, since the -wal may hold
  // the newest pages of what is left.
  const QString aside =
      path + QStringLiteral(".damaged-") +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
  if (!QFile::rename(path, aside)) return;
  damagedFilePath_ = aside;
  for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    if (QFile::exists(path + suffix)) QFile::rename(path + suffix, aside + suffix);
  }
}

void PreferenceStore::close() {
  for (sqlite3_stmt*& s : statements_) {
    sqlite3_finalize(s);
    s = nullptr;
  }
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

sqlite3_stmt* PreferenceStore::statement(int which) const {
  return db_ != nullptr ? statements_[which] : nullptr;
}

std::optional<qint64> PreferenceStore::get(IntKey key) const {
  sqlite3_stmt* s = statement(kSelect);
  if (s == nullptr) return std::nullopt;
  Reset reset(s);
  sqlite3_bind_text(s, 1, key.name, -1, SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_type(s, 0) != SQLITE_INTEGER) {
    return std::nullopt;
  }
  return sqlite3_column_int64(s, 0);
}

std::optional<QString> PreferenceStore::get(TextKey key) const {
  sqlite3_stmt* s = statement(kSelect);
  if (s == nullptr) return std::nullopt;
  Reset reset(s);
  sqlite3_bind_text(s, 1, key.name, -1, SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_type(s, 0) != SQLITE_TEXT) {
    return std::nullopt;
  }
  const auto* text = static_cast<const char*>(sqlite3_column_blob(s, 0));
  return QString::fromUtf8(text, sqlite3_column_bytes(s, 0));
}

bool PreferenceStore::set(IntKey key, qint64 value) {
  sqlite3_stmt* s = statement(kUpsertInt);
  if (s == nullptr) return false;
  Reset reset(s);
  sqlite3_bind_text(s, 1, key.name, -1, SQLITE_STATIC);
  sqlite3_bind_int64(s, 2, value);
  return sqlite3_step(s) == SQLITE_DONE;
}

bool PreferenceStore::set(TextKey key, const QString& value) {
  sqlite3_stmt* s = statement(kUpsertText);
  if (s == nullptr) return false;
  Reset reset(s);
  const QByteArray utf8 = value.toUtf8();
  sqlite3_bind_text(s, 1, key.name, -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
  return sqlite3_step(s) == SQLITE_DONE;
}

bool PreferenceStore::transaction(const std::function<bool()>& writes) {
  if (db_ == nullptr) return false;
  if (inTransaction_) return writes();
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  inTransaction_ = true;
  const bool committed =
      writes() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  inTransaction_ = false;
  if (!committed) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return committed;
}

bool PreferenceStore::removeName(const char* name) {
  sqlite3_stmt* s = statement(kDelete);
  if (s == nullptr) return false;
  Reset reset(s);
  sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(s) == SQLITE_DONE;
}

QString PreferenceStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/preferences.sqlite");
}

}  // namespace velmaro
