#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmaro {

struct GuideChannel {
  QString id;
  QStringList displayNames;
  QString icon;
};

struct GuideProgramme {
  QString channelId;
  qint64 start = 0;  // UTC, seconds since the epoch
  qint64 stop = 0;   // 0 when the guide gives none
  QString title;     // at most kMaxTitleBytes of UTF-8
  // What the guide screen's details and catch-up show; each empty when the
  // guide gives none.
  QString subTitle;
  QString description;
  QStringList categories;
  QString episode;  // as the viewer reads it ("S1 E5", or the guide's own text)
  QString icon;     // an image address
};

// Receives what the reader finds, in document order.
class XmltvSink {
 public:
  virtual ~XmltvSink() = default;
  virtual void channel(const GuideChannel& channel) = 0;
  virtual void programme(const GuideProgramme& programme) = 0;
};

// An XMLTV time "YYYYMMDDhhmmss +hhmm" (seconds, minutes and the offset may
// be left out; the offset may also be "+hh:mm", "+hh" or a zone name with a
// fixed offset such as UTC, GMT, Z, CET or EST) as UTC seconds; without an
// offset the time is UTC, as XMLTV says. nullopt for anything else or a date
// out of range; unknownZone, when given, tells whether it was the zone name
// alone that could not be resolved.
std::optional<qint64> parseXmltvTime(std::string_view text, bool* unknownZone = nullptr);

// Reads an XMLTV document handed over in pieces as they arrive, plain, gzip
// or xz (recognised by their first bytes, whatever the address says), in the
// encoding its declaration names, and never holds more than a piece and one
// token of it. Programmes outside [windowStart, windowEnd) are skipped.
//
// A document type declaration is read but nothing is ever fetched, and one
// that declares any entity ends the reading: no guide needs one, and
// expanding entities is how a small file becomes gigabytes. A fault inside
// the guide's channels and programmes (a bare "&", an undefined entity, a
// stray byte) costs only the element it is in: the reader picks up again at
// the next <programme> or <channel>. A fault it cannot step over (before the
// <tv> element, a token over Limits::maxTokenBytes, too many faults) ends
// the reading with its line and column.
class XmltvReader {
 public:
  static constexpr int kMaxTitleBytes = 1024;
  static constexpr int kMaxDescriptionBytes = 4096;

  struct Limits {
    qint64 maxExpandedBytes = qint64{2} << 30;
    // Expanded bytes per downloaded byte of a compressed guide; checked once
    // the expanded text passes ratioGraceBytes, so a small piece that happens
    // to compress well early on is no alarm.
    qint64 maxExpansionRatio = 50;
    qint64 ratioGraceBytes = qint64{1} << 20;
    // The longest single token (a tag with its attributes, a comment, a
    // processing instruction) held while it is still open.
    qint64 maxTokenBytes = qint64{8} << 20;
    // Faults stepped over before the guide is judged too broken to use.
    qint64 maxFaults = 1000;
  };

  enum class Status { Reading, Done, NotXmltv, Truncated, DocumentType, TooLarge, BadGzip };

  // A fault the reader stepped over, or the one that ended the reading.
  struct Fault {
    qint64 line = 0;    // from 1
    qint64 column = 0;  // from 1
    QString what;
  };

  XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd, Limits limits);
  XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd);
  ~XmltvReader();

  // False once the reading has failed; then status() says why.
  bool feed(std::string_view bytes);
  // The end of the download: Done or why not.
  Status finish();
  Status status() const { return status_; }
  // Why the reading failed, with the line and column when the text itself
  // was at fault.
  QString error() const { return error_; }
  // Where the reading failed; 0 when it did not, or not over the text.
  qint64 line() const { return failedAt_.line; }
  qint64 column() const { return failedAt_.column; }

  qint64 channelsRead() const { return channels_; }
  qint64 programmesKept() const { return kept_; }
  // Programmes skipped for a bad or missing time or channel, or for a fault
  // inside them.
  qint64 programmesRejected() const { return rejected_; }
  // Of those, programmes whose time names a zone that cannot be resolved.
  qint64 programmesInUnknownZones() const { return unknownZones_; }
  // Faults stepped over: their count, and the first few of them.
  qint64 faultCount() const { return faultCount_; }
  const QList<Fault>& faults() const { return faults_; }

  static QString describe(Status status);

 private:
  struct Input;
  struct Parser;
  friend struct Parser;

  bool fail(Status status, const QString& error = {});
  bool failAt(Status status, qint64 line, qint64 column, const QString& error);
  bool inflate(std::string_view bytes, bool last);
  bool feedDocument(const char* data, size_t size);
  bool chooseEncoding(bool last);
  bool transcode(const char* data, size_t size, bool last);
  bool feedParser(const char* data, size_t size);
  bool resynchronise(const char* data, size_t size);
  bool parserFailed();
  void startParser();

  void startElement(const char* name, const char** attributes);
  void endElement(const char* name);
  void text(const char* data, int size);
  void startProgramme(const char** attributes);
  void endProgramme();
  void declaresEntity(const char* name, bool parameter);

  XmltvSink& sink_;
  qint64 windowStart_;
  qint64 windowEnd_;
  Limits limits_;
  Status status_ = Status::Reading;
  QString error_;
  Fault failedAt_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Parser> parser_;
  qint64 downloaded_ = 0;
  qint64 expanded_ = 0;

  bool sawRoot_ = false;
  bool rootClosed_ = false;
  int depth_ = 0;

  enum class In {
    Nothing,
    Channel,
    DisplayName,
    Programme,
    Title,
    SubTitle,
    Description,
    Category,
    Episode,
    Skipped
  };
  In in_ = In::Nothing;
  int skippedDepth_ = 0;
  bool programmeUsable_ = false;
  int episodeRank_ = 0;
  std::string episodeSystem_;
  GuideChannel channel_;
  GuideProgramme programme_;
  std::string text_;
  size_t textRoom_ = 0;
  qint64 channels_ = 0;
  qint64 kept_ = 0;
  qint64 rejected_ = 0;
  qint64 unknownZones_ = 0;
  qint64 faultCount_ = 0;
  QList<Fault> faults_;
};

}  // namespace velmaro
