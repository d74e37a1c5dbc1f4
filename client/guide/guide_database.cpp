/*
 * Stores an imported programme guide in an SQLite file and reads it back. GuideWriter recreates
 * the file, opens one long transaction and takes channels and programmes in any order, mapping
 * channel ids to rows, gathering programmes for multi-row inserts and committing in batches. Its
 * finish call writes the source row with the longest length and last stop and stamps the schema
 * version last. GuideSource opens a finished file read-only, migrating older versions in place
 * through migrateGuideFile, keeps channel ids, names and icons in memory, and prepares the
 * statements for now/next and range reads. Free functions read or touch the source row alone.
 */
#include "guide/guide_database.h"

#include <sqlite3.h>

#include <QFile>
#include <algorithm>

namespace velmaro {
namespace {

// Rows per transaction while importing: large enough that commits cost
// nothing next to parsing, small enough that an abandoned import stops soon.
constexpr int kBatchRows = 20000;
// 32 programmes of 9 columns bind 288 parameters per statement, which stays below SQLite's
// parameter limit.
constexpr int kProgrammesPerInsert = 32;
// Channel, start and stop, then the six texts bound in writeProgrammes; the multi-row binding
// steps by this count.
constexpr int kProgrammeColumns = 9;
// Categories share one column, apart by a character no title holds.
constexpr QChar kCategorySeparator(0x1f);

// Version 1 kept only titles (and only from 12 hours back); version 2 adds
// the programme details and the longest programme's length; version 3 the
// end of the last programme.
constexpr const char* kSchema =
    "PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;"
    "PRAGMA locking_mode=EXCLUSIVE;"
    "PRAGMA cache_size=-8192;"
    "CREATE TABLE channel(row INTEGER PRIMARY KEY, id TEXT NOT NULL, icon TEXT NOT NULL);"
    "CREATE TABLE name(channel INTEGER NOT NULL, name TEXT NOT NULL);"
    "CREATE TABLE programme(channel INTEGER NOT NULL, start INTEGER NOT NULL,"
    " stop INTEGER NOT NULL, title TEXT NOT NULL, sub_title TEXT NOT NULL DEFAULT '',"
    " description TEXT NOT NULL DEFAULT '', categories TEXT NOT NULL DEFAULT '',"
    " episode TEXT NOT NULL DEFAULT '', icon TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(channel, start)) WITHOUT ROWID;"
    "CREATE TABLE source(address TEXT NOT NULL, etag TEXT NOT NULL,"
    " last_modified TEXT NOT NULL, imported_at INTEGER NOT NULL,"
    " longest INTEGER NOT NULL DEFAULT 0, last_stop INTEGER NOT NULL DEFAULT 0);"
    "BEGIN;";

// One transaction whose last change is the version, so a failed step leaves the file at version 1;
// the longest length is measured from the programmes already stored.
constexpr const char* kMigrateFrom1 =
    "BEGIN;"
    "ALTER TABLE programme ADD COLUMN sub_title TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programme ADD COLUMN description TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programme ADD COLUMN categories TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programme ADD COLUMN episode TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programme ADD COLUMN icon TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE source ADD COLUMN longest INTEGER NOT NULL DEFAULT 0;"
    "UPDATE source SET longest = (SELECT coalesce(max(stop - start), 0) FROM programme);"
    "PRAGMA user_version=2;"
    "COMMIT;";

// coalesce gives 0 when the guide holds no programmes.
constexpr const char* kMigrateFrom2 =
    "BEGIN;"
    "ALTER TABLE source ADD COLUMN last_stop INTEGER NOT NULL DEFAULT 0;"
    "UPDATE source SET last_stop = (SELECT coalesce(max(stop), 0) FROM programme);"
    "PRAGMA user_version=3;"
    "COMMIT;";

// SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
void bindText(sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                    SQLITE_TRANSIENT);
}

// The length comes from sqlite3_column_bytes, so the text is not cut at a zero byte; a NULL column
// reads as an empty string.
QString columnText(sqlite3_stmt* statement, int column) {
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                           sqlite3_column_bytes(statement, column));
}

// Reset at once so the statement can be rebound for its next use; any result but SQLITE_DONE, a
// row included, counts as failure.
bool stepDone(sqlite3_stmt* statement) {
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_DONE;
}

// How long a write waits for a guide in use to finish its held reads.
constexpr int kBusyWaitMs = 5000;

// A failed open may still hand back a handle, so it is closed before returning nullptr.
sqlite3* openReadOnly(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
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

// The first column of the first row, or 0 when there is no row or the query fails.
qint64 singleNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  qint64 number = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    number = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return number;
}

// An empty info when there is no source row.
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
  // The schema creates its tables without IF NOT EXISTS, so any earlier file at the path must go
  // first.
  QFile::remove(path);
  // One thread at a time uses a connection: SQLite's own mutexes only cost.
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // The schema ends with BEGIN, so every write until finish runs in the open transaction; a file
  // whose import stopped early never gets its version and open refuses it.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db_, kFlags, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO channel(id, icon) VALUES(?1, ?2)", -1, &insertChannel_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "UPDATE channel SET icon = ?2 WHERE row = ?1 AND icon = ''", -1,
                         &setIcon_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO name(channel, name) VALUES(?1, ?2)", -1, &insertName_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_,
                         "INSERT OR IGNORE INTO programme(channel, start, stop, title,"
                         " sub_title, description, categories, episode, icon)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         -1, &insertProgramme_, nullptr) != SQLITE_OK) {
    fail("cannot create the guide file");
    return;
  }
  // Anonymous parameters number themselves in order, so programme i's columns are 1 + 9i through 9
  // + 9i.
  std::string insertMany =
      "INSERT OR IGNORE INTO programme(channel, start, stop, title, sub_title, description,"
      " categories, episode, icon) VALUES";
  for (int i = 0; i < kProgrammesPerInsert; ++i)
    insertMany += i == 0 ? "(?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?)";
  if (sqlite3_prepare_v2(db_, insertMany.c_str(), -1, &insertProgrammes_, nullptr) != SQLITE_OK) {
    fail("cannot create the guide file");
  }
  held_.reserve(kProgrammesPerInsert);
}

GuideWriter::~GuideWriter() {
  sqlite3_finalize(setIcon_);
  sqlite3_finalize(insertChannel_);
  sqlite3_finalize(insertName_);
  sqlite3_finalize(insertProgramme_);
  sqlite3_finalize(insertProgrammes_);
  sqlite3_close(db_);
}

// Only the first failure is kept, with SQLite's message for it when a connection exists; later
// failures do not overwrite it.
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

// Each channel declaration, new channel row and programme counts; at the 20000th the transaction
// is committed and a new one opened.
void GuideWriter::countRow() {
  if (++pending_ < kBatchRows) return;
  pending_ = 0;
  exec("COMMIT; BEGIN;");
}

// requiredSpace gives the most bytes a text can need in UTF-8; with SQLITE_STATIC SQLite reads
// these bytes when the statement steps, so each call binds just before its step and the next call
// may overwrite texts_.
void GuideWriter::bindTexts(sqlite3_stmt* statement, int firstIndex,
                            std::initializer_list<QStringView> texts) {
  // Sized for all of them first: the bound pointers must not move.
  qsizetype room = 0;
  for (QStringView text : texts) room += utf8_.requiredSpace(text.size());
  // The buffer only grows and is reused by every later call.
  if (texts_.size() < static_cast<size_t>(room)) texts_.resize(static_cast<size_t>(room));
  char* out = texts_.data();
  int index = firstIndex;
  for (QStringView text : texts) {
    char* end = utf8_.appendToBuffer(out, text);
    sqlite3_bind_text(statement, index++, out, static_cast<int>(end - out), SQLITE_STATIC);
    out = end;
  }
}

qint64 GuideWriter::channelRow(const QString& spacedId) {
  // The raw id is compared with the raw last one, so consecutive programmes of one channel skip
  // the trim and the hash lookup.
  if (lastRow_ >= 0 && spacedId == lastId_) return lastRow_;
  // Guides written by hand carry blanks around ids; a channel is one channel
  // however its programmes write it.
  const QString id = spacedId.trimmed();
  const auto found = rows_.constFind(id);
  qint64 row = 0;
  if (found != rows_.constEnd()) {
    row = *found;
  } else {
    // The icon starts empty so a channel declaration, earlier or later, can set it through
    // setIcon_.
    bindTexts(insertChannel_, 1, {id, QStringView()});
    if (!stepDone(insertChannel_)) {
      fail("cannot write a channel");
      return -1;
    }
    // The rowid is the channel table's row column, the key the programmes and names refer to.
    row = sqlite3_last_insert_rowid(db_);
    rows_.insert(id, row);
    countRow();
  }
  // Kept untrimmed, matching the fast path's compare above.
  lastId_ = spacedId;
  lastRow_ = row;
  return row;
}

void GuideWriter::channel(const GuideChannel& channel) {
  if (!isOpen() || !error_.isEmpty()) return;
  // A channel declared again, or after its programmes made its row, adds its
  // names and gives an icon to a row that has none.
  const qint64 row = channelRow(channel.id);
  if (row < 0) return;
  if (!channel.icon.isEmpty()) {
    // The update applies only where the icon is still empty, so the first icon given to a channel
    // wins.
    sqlite3_bind_int64(setIcon_, 1, row);
    bindTexts(setIcon_, 2, {channel.icon});
    if (!stepDone(setIcon_)) return fail("cannot write a channel");
  }
  for (const QString& displayName : channel.displayNames) {
    sqlite3_bind_int64(insertName_, 1, row);
    bindTexts(insertName_, 2, {displayName});
    if (!stepDone(insertName_)) return fail("cannot write a channel name");
  }
  // A declaration counts once toward the batch however many names it adds.
  countRow();
}

void GuideWriter::programme(const GuideProgramme& programme) {
  if (!isOpen() || !error_.isEmpty()) return;
  const qint64 row = channelRow(programme.channelId);
  if (row < 0) return;
  // The texts of held programmes are stored as offsets into heldTexts_, since the buffer moves as
  // it grows; text i runs from textAt[i] to textAt[i + 1].
  HeldProgramme& held = held_.emplace_back();
  held.channel = row;
  held.start = programme.start;
  held.stop = programme.stop;
  const QString categories =
      programme.categories.isEmpty() ? QString() : programme.categories.join(kCategorySeparator);
  const std::array<QStringView, 6> texts{programme.title, programme.subTitle, programme.description,
                                         categories,      programme.episode,  programme.icon};
  qsizetype room = 0;
  for (QStringView text : texts) room += utf8_.requiredSpace(text.size());
  qsizetype at = static_cast<qsizetype>(heldTexts_.size());
  // Grown by the worst case first; the resize below cuts it back to the bytes actually written, so
  // the next programme appends right after them.
  heldTexts_.resize(static_cast<size_t>(at + room));
  held.textAt[0] = at;
  for (size_t i = 0; i < texts.size(); ++i) {
    char* start = heldTexts_.data() + held.textAt[i];
    held.textAt[i + 1] = utf8_.appendToBuffer(start, texts[i]) - heldTexts_.data();
  }
  heldTexts_.resize(static_cast<size_t>(held.textAt[6]));
  // A stop of 0 marks a missing stop; such programmes are left out of the running maxima and given
  // a stop in finish.
  if (programme.stop == 0) {
    stopsMissing_ = true;
  } else {
    // For example, start 1000 and stop 4600 count a length of 3600.
    longest_ = std::max(longest_, programme.stop - programme.start);
    lastStop_ = std::max(lastStop_, programme.stop);
  }
  // A full set of 32 goes out as one multi-row insert; a failure is recorded by fail, and every
  // later call returns early.
  if (held_.size() == kProgrammesPerInsert) writeProgrammes();
  countRow();
}

bool GuideWriter::writeProgrammes() {
  if (held_.empty()) return true;
  // Fewer than 32 are held only when finish flushes the rest; they go in one by one with the
  // single-row statement.
  const bool many = held_.size() == kProgrammesPerInsert;
  sqlite3_stmt* statement = many ? insertProgrammes_ : insertProgramme_;
  const auto bind = [&](const HeldProgramme& held, int first) {
    sqlite3_bind_int64(statement, first, held.channel);
    sqlite3_bind_int64(statement, first + 1, held.start);
    sqlite3_bind_int64(statement, first + 2, held.stop);
    for (int i = 0; i < 6; ++i) {
      sqlite3_bind_text(statement, first + 3 + i, heldTexts_.data() + held.textAt[i],
                        static_cast<int>(held.textAt[i + 1] - held.textAt[i]), SQLITE_STATIC);
    }
  };
  int written = 0;
  bool ok = true;
  if (many) {
    for (int i = 0; i < kProgrammesPerInsert; ++i) bind(held_[i], 1 + i * kProgrammeColumns);
    ok = stepDone(statement);
    // INSERT OR IGNORE skips a programme whose channel and start are already stored, so 32 held
    // with two repeats report 30 changes.
    written = sqlite3_changes(db_);
  } else {
    for (const HeldProgramme& held : held_) {
      bind(held, 1);
      if (!(ok = stepDone(statement))) break;
      written += sqlite3_changes(db_);
    }
  }
  // A dropped duplicate start may have held the longest or the last
  // programme: then finish() measures the file instead.
  if (written != static_cast<int>(held_.size())) duplicates_ = true;
  // Both are emptied together, so offsets start again at 0 for the next set.
  held_.clear();
  heldTexts_.clear();
  if (!ok) fail("cannot write a programme");
  return ok;
}

bool GuideWriter::finish(const GuideSourceInfo& info) {
  // Any programmes still held are written before anything is measured.
  if (!isOpen() || !error_.isEmpty() || !writeProgrammes()) return false;
  const bool measure = stopsMissing_ || duplicates_;
  // Without a stop time a programme runs until the channel's next one. Only
  // then, or when a dropped duplicate was counted, are the lengths measured
  // over the whole file rather than taken from what was written.
  if (stopsMissing_ &&
      !exec("UPDATE programme SET stop = coalesce((SELECT min(later.start) FROM programme later"
            " WHERE later.channel = programme.channel AND later.start > programme.start),"
            " start) WHERE stop = 0;")) {
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  // Measuring runs two subqueries over the final table; otherwise the running maxima are bound as
  // parameters 5 and 6.
  const char* insertSource = measure ? "INSERT INTO source VALUES(?1, ?2, ?3, ?4,"
                                       " (SELECT coalesce(max(stop - start), 0) FROM programme),"
                                       " (SELECT coalesce(max(stop), 0) FROM programme))"
                                     : "INSERT INTO source VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
  bool stored = sqlite3_prepare_v2(db_, insertSource, -1, &statement, nullptr) == SQLITE_OK;
  if (stored) {
    bindText(statement, 1, info.address);
    bindText(statement, 2, info.etag);
    bindText(statement, 3, info.lastModified);
    sqlite3_bind_int64(statement, 4, info.importedAt);
    if (!measure) {
      sqlite3_bind_int64(statement, 5, longest_);
      sqlite3_bind_int64(statement, 6, lastStop_);
    }
    stored = stepDone(statement);
  }
  sqlite3_finalize(statement);
  if (!stored) {
    fail("cannot write the guide's source");
    return false;
  }
  // The version is set inside the last commit, so only a file whose import finished carries it.
  const std::string complete =
      "PRAGMA user_version=" + std::to_string(kGuideSchemaVersion) + "; COMMIT;";
  if (!exec(complete.c_str())) return false;
  // Every statement is finalized before closing, since sqlite3_close refuses with statements still
  // open; the nulled members keep the destructor from finalizing them again.
  sqlite3_finalize(setIcon_);
  setIcon_ = nullptr;
  sqlite3_finalize(insertChannel_);
  sqlite3_finalize(insertName_);
  sqlite3_finalize(insertProgramme_);
  sqlite3_finalize(insertProgrammes_);
  insertChannel_ = insertName_ = insertProgramme_ = insertProgrammes_ = nullptr;
  const bool closed = sqlite3_close(db_) == SQLITE_OK;
  // With db_ null the destructor's sqlite3_close does nothing.
  db_ = nullptr;
  return closed;
}

// ---- GuideSource ----------------------------------------------------------

bool migrateGuideFile(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // A reader holding its reads makes this connection wait up to kBusyWaitMs instead of failing at
  // once.
  sqlite3_busy_timeout(db, kBusyWaitMs);
  bool current = false;
  const auto migrate = [db](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // The version change is inside the same transaction, so a rollback leaves the file at its
    // earlier version.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  // Version 1 takes both steps and version 2 one; 0 (an unfinished import or not a guide) and any
  // newer version return false.
  switch (userVersion(db)) {
    case 1:
      current = migrate(kMigrateFrom1) && migrate(kMigrateFrom2);
      break;
    case 2:
      current = migrate(kMigrateFrom2);
      break;
    case kGuideSchemaVersion:
      current = true;
      break;
    default:
      break;
  }
  sqlite3_close(db);
  return current;
}

// The read-only connection is closed before migrating, since the migration writes through its own
// connection, and the file is opened read-only again afterwards.
std::unique_ptr<GuideSource> GuideSource::open(const QString& path) {
  sqlite3* db = openReadOnly(path);
  if (db == nullptr) return nullptr;
  std::unique_ptr<GuideSource> source(new GuideSource);
  source->db_ = db;
  const int version = userVersion(db);
  // Version 0 skips the migration here and is refused by the check below.
  if (version > 0 && version < kGuideSchemaVersion) {
    sqlite3_close(db);
    source->db_ = nullptr;
    if (!migrateGuideFile(path)) return nullptr;
    source->db_ = db = openReadOnly(path);
    if (db == nullptr) return nullptr;
  }
  if (userVersion(db) != kGuideSchemaVersion) return nullptr;
  source->info_ = readInfo(db);
  source->longest_ = singleNumber(db, "SELECT longest FROM source");
  source->lastStop_ = singleNumber(db, "SELECT last_stop FROM source");
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT row, id, icon FROM channel", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return nullptr;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const qint64 row = sqlite3_column_int64(statement, 0);
    // Each channel is added by its id first; its names come from the next query in the order they
    // were written.
    source->matcher_.add(row, columnText(statement, 1), {});
    const QString icon = columnText(statement, 2);
    // Only non-empty icons go into the map.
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
  // One step of the primary key per channel rather than a walk over every
  // programme.
  if (sqlite3_prepare_v2(db,
                         "SELECT row FROM channel WHERE EXISTS"
                         " (SELECT 1 FROM programme WHERE programme.channel = channel.row)",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    source->withProgrammes_.insert(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  // current_ takes the 16 latest starts at or before a moment, upcoming_ the next ?3 starts after
  // it, and range_ the programmes starting before ?3 that stop after ?4, with ?2 as the earliest
  // start considered.
  if (sqlite3_prepare_v2(db,
                         "SELECT start, stop, title FROM programme WHERE channel = ?1"
                         " AND start <= ?2 ORDER BY start DESC LIMIT 16",
                         -1, &source->current_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT start, stop, title FROM programme WHERE channel = ?1"
                         " AND start > ?2 ORDER BY start LIMIT ?3",
                         -1, &source->upcoming_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT start, stop, title, sub_title, description, categories, episode,"
                         " icon FROM programme WHERE channel = ?1 AND start >= ?2 AND start < ?3"
                         " AND stop > ?4 ORDER BY start",
                         -1, &source->range_, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  return source;
}

void GuideSource::holdReads() const {
  // The shared lock taken at the first read is held until releaseReads, so a writer on another
  // connection waits; held_ records whether BEGIN succeeded, so calling again does not nest.
  if (!held_) held_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void GuideSource::releaseReads() const {
  // COMMIT runs only for a BEGIN that succeeded.
  if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  held_ = false;
}

GuideSource::~GuideSource() {
  sqlite3_finalize(current_);
  sqlite3_finalize(upcoming_);
  sqlite3_finalize(range_);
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
  // Newest start first, the first row whose stop is after now is on: at now 1000, a programme from
  // 950 to 990 has ended and one from 900 to 1100 is taken; a programme ending at 1000 is not on.
  while (sqlite3_step(current_) == SQLITE_ROW) {
    if (sqlite3_column_int64(current_, 1) > now) {
      result.now = entryAt(current_);
      break;
    }
  }
  // Reset so the next call can bind again; the bindings themselves are simply overwritten.
  sqlite3_reset(current_);
  sqlite3_bind_int64(upcoming_, 1, channel);
  sqlite3_bind_int64(upcoming_, 2, now);
  sqlite3_bind_int(upcoming_, 3, nextCount);
  while (sqlite3_step(upcoming_) == SQLITE_ROW) result.next.append(entryAt(upcoming_));
  sqlite3_reset(upcoming_);
  return result;
}

QList<GuideProgramme> GuideSource::programmes(qint64 channel, qint64 from, qint64 to) const {
  QList<GuideProgramme> found;
  // An empty or reversed range gives an empty list.
  if (to <= from) return found;
  // Only a programme that starts within the longest one's length of from can
  // still run at from: the primary key's range, not the channel's history.
  sqlite3_bind_int64(range_, 1, channel);
  // With longest 7200 and from 10000, starts from 2800 on are searched, and stop > from drops
  // those already over.
  sqlite3_bind_int64(range_, 2, from - longest_);
  sqlite3_bind_int64(range_, 3, to);
  sqlite3_bind_int64(range_, 4, from);
  while (sqlite3_step(range_) == SQLITE_ROW) {
    GuideProgramme programme;
    programme.start = sqlite3_column_int64(range_, 0);
    programme.stop = sqlite3_column_int64(range_, 1);
    programme.title = columnText(range_, 2);
    programme.subTitle = columnText(range_, 3);
    programme.description = columnText(range_, 4);
    const QString categories = columnText(range_, 5);
    // The check keeps an empty column from reading back as one empty category.
    if (!categories.isEmpty()) programme.categories = categories.split(kCategorySeparator);
    programme.episode = columnText(range_, 6);
    programme.icon = columnText(range_, 7);
    found.append(std::move(programme));
  }
  sqlite3_reset(range_);
  return found;
}

// Reads the source row without migrating: its first four columns exist from version 1 on, so older
// files are read as they are, while 0 or a newer version gives an empty info.
GuideSourceInfo readGuideSourceInfo(const QString& path) {
  sqlite3* db = openReadOnly(path);
  if (db == nullptr) return {};
  const int version = userVersion(db);
  GuideSourceInfo info =
      version > 0 && version <= kGuideSchemaVersion ? readInfo(db) : GuideSourceInfo{};
  sqlite3_close(db);
  return info;
}

// Changes only imported_at; true when the update completes, also when the table holds no row.
bool touchGuideSource(const QString& path, qint64 importedAt) {
  sqlite3* db = nullptr;
  bool touched = false;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyWaitMs);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE source SET imported_at = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_int64(statement, 1, importedAt);
      touched = sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  // Closed on every path, including a failed open that still returned a handle.
  sqlite3_close(db);
  return touched;
}

}  // namespace velmaro
