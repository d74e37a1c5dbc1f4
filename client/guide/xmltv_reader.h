#pragma once

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <cstdint>
#include <memory>
#include <optional>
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
// be left out) as UTC seconds; without an offset the time is UTC, as XMLTV
// says. nullopt for anything else or a date out of range.
std::optional<qint64> parseXmltvTime(std::string_view text);

// Reads an XMLTV document handed over in pieces as they arrive, plain or
// gzip (recognised by its first bytes, whatever the address says), and never
// holds more than a piece and one element of it. Programmes outside
// [windowStart, windowEnd) are skipped. A document type declaration, and so
// any entity defined by one, ends the reading: no guide needs one, and
// expanding entities is how a small file becomes gigabytes.
class XmltvReader {
 public:
  static constexpr int kMaxTitleBytes = 1024;

  struct Limits {
    qint64 maxExpandedBytes = qint64{2} << 30;
    // Expanded bytes per downloaded byte of a gzip guide; checked once the
    // expanded text passes ratioGraceBytes, so a small piece that happens to
    // compress well early on is no alarm.
    qint64 maxExpansionRatio = 50;
    qint64 ratioGraceBytes = qint64{1} << 20;
  };

  enum class Status { Reading, Done, NotXmltv, Truncated, DocumentType, TooLarge, BadGzip };

  XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd, Limits limits);
  XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd);
  ~XmltvReader();

  // False once the reading has failed; then status() says why.
  bool feed(std::string_view bytes);
  // The end of the download: Done or why not.
  Status finish();
  Status status() const { return status_; }
  QString error() const { return error_; }

  qint64 channelsRead() const { return channels_; }
  qint64 programmesKept() const { return kept_; }
  // Programmes skipped for a bad or missing time or channel.
  qint64 programmesRejected() const { return rejected_; }

  static QString describe(Status status);

 private:
  bool fail(Status status, const QString& error = {});
  bool feedXml(const char* data, qsizetype size);
  bool feedGzip(std::string_view bytes);
  bool readTokens();
  void startElement();
  void endElement();
  void appendText();

  struct Inflater;
  XmltvSink& sink_;
  qint64 windowStart_;
  qint64 windowEnd_;
  Limits limits_;
  Status status_ = Status::Reading;
  QString error_;
  QXmlStreamReader xml_;
  std::unique_ptr<Inflater> inflater_;
  bool sniffed_ = false;
  bool sawRoot_ = false;
  bool rootClosed_ = false;
  int depth_ = 0;
  qint64 downloaded_ = 0;
  qint64 expanded_ = 0;

  enum class In { Nothing, Channel, DisplayName, Programme, Title };
  In in_ = In::Nothing;
  bool titleTaken_ = false;
  bool programmeUsable_ = false;
  GuideChannel channel_;
  GuideProgramme programme_;
  QString text_;
  qint64 channels_ = 0;
  qint64 kept_ = 0;
  qint64 rejected_ = 0;
};

}  // namespace velmaro
