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

PreferenceStore* g_instance = nullptr;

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
  if (openAt(path)) return;
  close();
  // Not a database (truncated, overwritten): keep it for inspection, start empty.
  const QString aside =
      path + QStringLiteral(".damaged-") +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
  if (QFile::rename(path, aside)) damagedFilePath_ = aside;
  QFile::remove(path + QStringLiteral("-wal"));
  QFile::remove(path + QStringLiteral("-shm"));
  if (!openAt(path)) close();
}

PreferenceStore::~PreferenceStore() {
  if (g_instance == this) g_instance = nullptr;
  close();
}

bool PreferenceStore::openAt(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray file = QFile::encodeName(path);
  if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // synchronous=FULL: in WAL mode each commit is fsynced before it returns.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;";
  if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  // Reading the schema of a damaged file can still succeed; check the pages.
  bool healthy = false;
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    healthy = result != nullptr && std::string_view(result) == "ok";
  }
  sqlite3_finalize(check);
  if (!healthy) return false;
  for (int i = 0; i < 4; ++i) {
    if (sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr) !=
        SQLITE_OK) {
      return false;
    }
  }
  return true;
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

PreferenceStore& PreferenceStore::instance() {
  if (g_instance == nullptr) {
    static PreferenceStore fallback(defaultPath());
    g_instance = &fallback;
  }
  return *g_instance;
}

void PreferenceStore::setInstance(PreferenceStore* store) { g_instance = store; }

}  // namespace velmaro
