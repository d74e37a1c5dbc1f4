#include "guide/guide_database.h"

#include <sqlite3.h>

namespace velmaro {
namespace {

// Rows per transaction while importing: large enough that commits cost
// nothing next to parsing, small enough that an abandoned import stops soon.
constexpr int kBatchRows = 20000;
constexpr int kSchemaComplete = 1;

constexpr const char* kSchema =
    "PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;"
    "CREATE TABLE channel(row INTEGER PRIMARY KEY, id TEXT NOT NULL, icon TEXT NOT NULL);"
    "CREATE TABLE name(channel INTEGER NOT NULL, name TEXT NOT NULL);"
    "CREATE TABLE programme(channel INTEGER NOT NULL, start INTEGER NOT NULL,"
    " stop INTEGER NOT NULL, title TEXT NOT NULL, PRIMARY KEY(channel, start)) WITHOUT ROWID;"
    "CREATE TABLE source(address TEXT NOT NULL, etag TEXT NOT NULL,"
    " last_modified TEXT NOT NULL, imported_at INTEGER NOT NULL);"
    "BEGIN;";

void bindText(sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                    SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* statement, int column) {
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                           sqlite3_column_bytes(statement, column));
}

bool stepDone(sqlite3_stmt* statement) {
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_DONE;
}

sqlite3* openReadOnly(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

int userVersion(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int version = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    version = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  return version;
}

GuideSourceInfo readInfo(sqlite3* db) {
  GuideSourceInfo info;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT address, etag, last_modified, imported_at FROM source", -1,
                         &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    info = {columnText(statement, 0), columnText(statement, 1), columnText(statement, 2),
            sqlite3_column_int64(statement, 3)};
  }
  sqlite3_finalize(statement);
  return info;
}

}  // namespace

// ---- GuideWriter ----------------------------------------------------------

GuideWriter::GuideWriter(const QString& path) {
  const QByteArray file = path.toUtf8();
  std::remove(file.constData());
  if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO channel(id, icon) VALUES(?1, ?2)", -1, &insertChannel_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO name(channel, name) VALUES(?1, ?2)", -1, &insertName_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_,
                         "INSERT OR IGNORE INTO programme(channel, start, stop, title)"
                         " VALUES(?1, ?2, ?3, ?4)",
                         -1, &insertProgramme_, nullptr) != SQLITE_OK) {
    fail("cannot create the guide file");
  }
}

GuideWriter::~GuideWriter() {
  sqlite3_finalize(insertChannel_);
  sqlite3_finalize(insertName_);
  sqlite3_finalize(insertProgramme_);
  sqlite3_close(db_);
}

void GuideWriter::fail(const char* what) {
  if (error_.isEmpty()) {
    error_ = QString::fromUtf8(what);
    if (db_ != nullptr) error_ += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_));
  }
}

bool GuideWriter::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  fail("cannot write the guide file");
  return false;
}

void GuideWriter::countRow() {
  if (++pending_ < kBatchRows) return;
  pending_ = 0;
  exec("COMMIT; BEGIN;");
}

qint64 GuideWriter::channelRow(const QString& id) {
  const auto found = rows_.constFind(id);
  if (found != rows_.constEnd()) return *found;
  bindText(insertChannel_, 1, id);
  bindText(insertChannel_, 2, QString());
  if (!stepDone(insertChannel_)) {
    fail("cannot write a channel");
    return -1;
  }
  const qint64 row = sqlite3_last_insert_rowid(db_);
  rows_.insert(id, row);
  countRow();
  return row;
}

void GuideWriter::channel(const GuideChannel& channel) {
  if (!isOpen() || !error_.isEmpty()) return;
  qint64 row = -1;
  if (rows_.contains(channel.id)) {
    row = rows_.value(channel.id);
  } else {
    bindText(insertChannel_, 1, channel.id);
    bindText(insertChannel_, 2, channel.icon);
    if (!stepDone(insertChannel_)) return fail("cannot write a channel");
    row = sqlite3_last_insert_rowid(db_);
    rows_.insert(channel.id, row);
  }
  for (const QString& displayName : channel.displayNames) {
    sqlite3_bind_int64(insertName_, 1, row);
    bindText(insertName_, 2, displayName);
    if (!stepDone(insertName_)) return fail("cannot write a channel name");
  }
  countRow();
}

void GuideWriter::programme(const GuideProgramme& programme) {
  if (!isOpen() || !error_.isEmpty()) return;
  const qint64 row = channelRow(programme.channelId);
  if (row < 0) return;
  sqlite3_bind_int64(insertProgramme_, 1, row);
  sqlite3_bind_int64(insertProgramme_, 2, programme.start);
  sqlite3_bind_int64(insertProgramme_, 3, programme.stop);
  bindText(insertProgramme_, 4, programme.title);
  if (!stepDone(insertProgramme_)) return fail("cannot write a programme");
  countRow();
}

bool GuideWriter::finish(const GuideSourceInfo& info) {
  if (!isOpen() || !error_.isEmpty()) return false;
  // Without a stop time a programme runs until the channel's next one.
  if (!exec("UPDATE programme SET stop = coalesce((SELECT min(later.start) FROM programme later"
            " WHERE later.channel = programme.channel AND later.start > programme.start),"
            " start) WHERE stop = 0;")) {
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  bool stored = sqlite3_prepare_v2(db_, "INSERT INTO source VALUES(?1, ?2, ?3, ?4)", -1, &statement,
                                   nullptr) == SQLITE_OK;
  if (stored) {
    bindText(statement, 1, info.address);
    bindText(statement, 2, info.etag);
    bindText(statement, 3, info.lastModified);
    sqlite3_bind_int64(statement, 4, info.importedAt);
    stored = stepDone(statement);
  }
  sqlite3_finalize(statement);
  if (!stored) {
    fail("cannot write the guide's source");
    return false;
  }
  const std::string complete =
      "PRAGMA user_version=" + std::to_string(kSchemaComplete) + "; COMMIT;";
  if (!exec(complete.c_str())) return false;
  sqlite3_finalize(insertChannel_);
  sqlite3_finalize(insertName_);
  sqlite3_finalize(insertProgramme_);
  insertChannel_ = insertName_ = insertProgramme_ = nullptr;
  const bool closed = sqlite3_close(db_) == SQLITE_OK;
  db_ = nullptr;
  return closed;
}

// ---- GuideSource ----------------------------------------------------------

std::unique_ptr<GuideSource> GuideSource::open(const QString& path) {
  sqlite3* db = openReadOnly(path);
  if (db == nullptr) return nullptr;
  std::unique_ptr<GuideSource> source(new GuideSource);
  source->db_ = db;
  if (userVersion(db) != kSchemaComplete) return nullptr;
  source->info_ = readInfo(db);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT row, id, icon FROM channel", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return nullptr;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const qint64 row = sqlite3_column_int64(statement, 0);
    source->matcher_.add(row, columnText(statement, 1), {});
    const QString icon = columnText(statement, 2);
    if (!icon.isEmpty()) source->icons_.insert(row, icon);
  }
  sqlite3_finalize(statement);
  if (sqlite3_prepare_v2(db, "SELECT channel, name FROM name ORDER BY rowid", -1, &statement,
                         nullptr) != SQLITE_OK) {
    return nullptr;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    source->matcher_.add(sqlite3_column_int64(statement, 0), {}, {columnText(statement, 1)});
  }
  sqlite3_finalize(statement);
  if (sqlite3_prepare_v2(db,
                         "SELECT start, stop, title FROM programme WHERE channel = ?1"
                         " AND start <= ?2 ORDER BY start DESC LIMIT 16",
                         -1, &source->current_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT start, stop, title FROM programme WHERE channel = ?1"
                         " AND start > ?2 ORDER BY start LIMIT ?3",
                         -1, &source->upcoming_, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  return source;
}

GuideSource::~GuideSource() {
  sqlite3_finalize(current_);
  sqlite3_finalize(upcoming_);
  sqlite3_close(db_);
}

NowNext GuideSource::nowNext(qint64 channel, qint64 now, int nextCount) const {
  NowNext result;
  auto entryAt = [](sqlite3_stmt* statement) {
    return GuideEntry{sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                      columnText(statement, 2)};
  };
  // Of overlapping programmes the one that began last is on.
  sqlite3_bind_int64(current_, 1, channel);
  sqlite3_bind_int64(current_, 2, now);
  while (sqlite3_step(current_) == SQLITE_ROW) {
    if (sqlite3_column_int64(current_, 1) > now) {
      result.now = entryAt(current_);
      break;
    }
  }
  sqlite3_reset(current_);
  sqlite3_bind_int64(upcoming_, 1, channel);
  sqlite3_bind_int64(upcoming_, 2, now);
  sqlite3_bind_int(upcoming_, 3, nextCount);
  while (sqlite3_step(upcoming_) == SQLITE_ROW) result.next.append(entryAt(upcoming_));
  sqlite3_reset(upcoming_);
  return result;
}

GuideSourceInfo readGuideSourceInfo(const QString& path) {
  sqlite3* db = openReadOnly(path);
  if (db == nullptr) return {};
  GuideSourceInfo info = userVersion(db) == kSchemaComplete ? readInfo(db) : GuideSourceInfo{};
  sqlite3_close(db);
  return info;
}

bool touchGuideSource(const QString& path, qint64 importedAt) {
  sqlite3* db = nullptr;
  bool touched = false;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE source SET imported_at = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_int64(statement, 1, importedAt);
      touched = sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return touched;
}

}  // namespace velmaro
