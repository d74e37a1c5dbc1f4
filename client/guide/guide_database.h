#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringEncoder>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "guide/guide_match.h"
#include "guide/xmltv_reader.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmaro {

// What an import remembers about its download, for the next one.
struct GuideSourceInfo {
  QString address;
  QString etag;
  QString lastModified;
  qint64 importedAt = 0;  // UTC seconds of the last complete import or unchanged answer
};

// The version of the guide file's tables that this build writes; files of
// older versions are brought up to it when they are opened.
inline constexpr int kGuideSchemaVersion = 3;

// Writes one guide into a fresh SQLite file of its own. The file is only for
// this import: it is swapped in over the last good guide by the caller once
// finish() succeeded, so it is written without a journal, locks or
// syncing, and what finish() and opening need is gathered on the way
// rather than by walking the finished file.
class GuideWriter final : public XmltvSink {
 public:
  explicit GuideWriter(const QString& path);
  ~GuideWriter() override;
  GuideWriter(const GuideWriter&) = delete;
  GuideWriter& operator=(const GuideWriter&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  QString error() const { return error_; }

  void channel(const GuideChannel& channel) override;
  void programme(const GuideProgramme& programme) override;
  // Gives programmes without a stop time the start of the channel's next
  // one, records info, and closes the file. False when anything failed.
  bool finish(const GuideSourceInfo& info);

 private:
  bool exec(const char* sql);
  qint64 channelRow(const QString& id);
  void countRow();
  void fail(const char* what);
  // Binds the texts of one row as UTF-8 out of one reused buffer.
  void bindTexts(sqlite3_stmt* statement, int firstIndex, std::initializer_list<QStringView> texts);
  // Writes the programmes held back so far, many to a statement: the
  // statement's own start and end cost more than a row.
  bool writeProgrammes();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* setIcon_ = nullptr;
  sqlite3_stmt* insertChannel_ = nullptr;
  sqlite3_stmt* insertName_ = nullptr;
  sqlite3_stmt* insertProgramme_ = nullptr;
  sqlite3_stmt* insertProgrammes_ = nullptr;  // kProgrammesPerInsert rows
  struct HeldProgramme {
    qint64 channel;
    qint64 start;
    qint64 stop;
    std::array<qsizetype, 7> textAt;  // bounds of its texts in heldTexts_
  };
  std::vector<HeldProgramme> held_;
  std::string heldTexts_;
  QHash<QString, qint64> rows_;
  // Programmes come channel by channel: the last one's row saves a lookup.
  QString lastId_;
  qint64 lastRow_ = -1;
  QStringEncoder utf8_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
  std::string texts_;
  qint64 longest_ = 0;
  qint64 lastStop_ = 0;
  bool stopsMissing_ = false;
  bool duplicates_ = false;  // a programme was dropped for the start of another
  int pending_ = 0;
  QString error_;
};

struct GuideEntry {
  qint64 start = 0;  // UTC seconds
  qint64 stop = 0;
  QString title;
};

// The programme now on a channel and the ones after it.
struct NowNext {
  std::optional<GuideEntry> now;
  QList<GuideEntry> next;
};

// One imported guide, open for reading: its channels for matching and the
// programmes by channel.
class GuideSource {
 public:
  // nullptr when path is not a complete guide.
  static std::unique_ptr<GuideSource> open(const QString& path);
  ~GuideSource();
  GuideSource(const GuideSource&) = delete;
  GuideSource& operator=(const GuideSource&) = delete;

  const GuideSourceInfo& info() const { return info_; }
  const GuideMatchIndex& matcher() const { return matcher_; }
  qint64 channelCount() const { return matcher_.size(); }
  QString icon(qint64 channel) const { return icons_.value(channel); }

  // Whether the guide holds any programme of the channel (a guide that only
  // declares a channel loses it to one that has its schedule).
  bool hasProgrammes(qint64 channel) const { return withProgrammes_.contains(channel); }
  // The end of the guide's last programme: once it is past, the guide is
  // due whatever its age.
  qint64 lastStop() const { return lastStop_; }

  // The programme running at now (of overlapping ones, the latest to start)
  // and up to nextCount after it.
  NowNext nowNext(qint64 channel, qint64 now, int nextCount) const;
  // Every programme of the channel that runs at some time in [from, to), by
  // start, with all its details; channelId is left empty.
  QList<GuideProgramme> programmes(qint64 channel, qint64 from, qint64 to) const;

  // Lookups between holdReads() and releaseReads() share one read of the
  // file: each lookup on its own locks the file, looks for a journal and
  // rereads its header, which costs more than the lookup. Until released, a
  // write to the file (touchGuideSource) waits, so hold it briefly.
  void holdReads() const;
  void releaseReads() const;

 private:
  GuideSource() = default;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* current_ = nullptr;
  sqlite3_stmt* upcoming_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  GuideSourceInfo info_;
  GuideMatchIndex matcher_;
  QHash<qint64, QString> icons_;
  QSet<qint64> withProgrammes_;
  qint64 lastStop_ = 0;
  qint64 longest_ = 0;  // the longest programme, how far back a range query looks
  mutable bool held_ = false;
};

// Brings a complete guide file of an older version up to
// kGuideSchemaVersion in one transaction; true when it is (or already was)
// current, false when it is no complete guide or the change failed.
bool migrateGuideFile(const QString& path);

// Reads the download facts of a guide file without opening it for use;
// empty info when there is none.
GuideSourceInfo readGuideSourceInfo(const QString& path);
// Notes an unchanged answer: the guide counts as imported at importedAt.
bool touchGuideSource(const QString& path, qint64 importedAt);

}  // namespace velmaro
