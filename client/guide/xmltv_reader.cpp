#include "guide/xmltv_reader.h"

#include <zlib.h>

#include <array>

namespace velmaro {
namespace {

constexpr size_t kInflateChunk = size_t{1} << 16;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return qint64{era} * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (text.size() < at + count) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// text cut to at most maxBytes of UTF-8 at a character boundary.
QString cutToUtf8Bytes(const QString& text, int maxBytes) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= maxBytes) return text;
  qsizetype end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return QString::fromUtf8(utf8.first(end));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<qint64> parseXmltvTime(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length != 8 && length != 10 && length != 12 && length != 14) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  digits(text, 0, 4, year);
  digits(text, 4, 2, month);
  digits(text, 6, 2, day);
  if (length >= 10) digits(text, 8, 2, hour);
  if (length >= 12) digits(text, 10, 2, minute);
  if (length >= 14) digits(text, 12, 2, second);
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::string_view zone = text.substr(length);
  while (!zone.empty() && isSpace(zone.front())) zone.remove_prefix(1);
  qint64 offset = 0;
  if (!zone.empty() && zone != "Z" && zone != "UTC" && zone != "GMT") {
    int hours = 0, minutes = 0;
    if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, hours) ||
        !digits(zone, 3, 2, minutes) || hours > 14 || minutes > 59) {
      return std::nullopt;
    }
    offset = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

struct XmltvReader::Inflater {
  z_stream stream{};
  bool open = false;
  std::array<char, kInflateChunk> out{};
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

XmltvReader::XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd, Limits limits)
    : sink_(sink), windowStart_(windowStart), windowEnd_(windowEnd), limits_(limits) {}

XmltvReader::XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd)
    : XmltvReader(sink, windowStart, windowEnd, Limits{}) {}

XmltvReader::~XmltvReader() = default;

QString XmltvReader::describe(Status status) {
  switch (status) {
    case Status::Reading:
      return QStringLiteral("still reading");
    case Status::Done:
      return QStringLiteral("complete");
    case Status::NotXmltv:
      return QStringLiteral("not an XMLTV document");
    case Status::Truncated:
      return QStringLiteral("truncated");
    case Status::DocumentType:
      return QStringLiteral("has a document type declaration (refused)");
    case Status::TooLarge:
      return QStringLiteral("expands beyond the size limits");
    case Status::BadGzip:
      return QStringLiteral("broken gzip data");
  }
  return {};
}

bool XmltvReader::fail(Status status, const QString& error) {
  status_ = status;
  error_ = error.isEmpty() ? describe(status) : describe(status) + QStringLiteral(": ") + error;
  return false;
}

bool XmltvReader::feed(std::string_view bytes) {
  if (status_ != Status::Reading) return false;
  if (bytes.empty()) return true;
  downloaded_ += static_cast<qint64>(bytes.size());
  if (!sniffed_) {
    // gzip by its magic bytes: servers label it every way, or not at all.
    sniffed_ = true;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
      inflater_ = std::make_unique<Inflater>();
      if (inflateInit2(&inflater_->stream, 16 + MAX_WBITS) != Z_OK) return fail(Status::BadGzip);
      inflater_->open = true;
    }
  }
  if (inflater_) return feedGzip(bytes);
  return feedXml(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool XmltvReader::feedGzip(std::string_view bytes) {
  z_stream& z = inflater_->stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  while (z.avail_in > 0) {
    z.next_out = reinterpret_cast<Bytef*>(inflater_->out.data());
    z.avail_out = static_cast<uInt>(inflater_->out.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      return fail(Status::BadGzip, QString::fromLatin1(z.msg ? z.msg : ""));
    }
    const auto produced = static_cast<qsizetype>(inflater_->out.size() - z.avail_out);
    if (produced > 0 && !feedXml(inflater_->out.data(), produced)) return false;
    // Several gzip members one after another make one text.
    if (result == Z_STREAM_END && z.avail_in > 0 && inflateReset(&z) != Z_OK) {
      return fail(Status::BadGzip);
    }
    if (result == Z_BUF_ERROR && produced == 0) break;
  }
  return true;
}

bool XmltvReader::feedXml(const char* data, qsizetype size) {
  expanded_ += size;
  if (expanded_ > limits_.maxExpandedBytes ||
      (inflater_ && expanded_ > limits_.ratioGraceBytes &&
       expanded_ > downloaded_ * limits_.maxExpansionRatio)) {
    return fail(Status::TooLarge);
  }
  xml_.addData(QByteArray(data, size));
  return readTokens();
}

XmltvReader::Status XmltvReader::finish() {
  if (status_ != Status::Reading) return status_;
  if (inflater_ && inflater_->open) {
    // A gzip stream that has not reached its end is a cut download.
    const int result = inflate(&inflater_->stream, Z_FINISH);
    if (result != Z_STREAM_END) {
      fail(Status::Truncated, QStringLiteral("the gzip stream ends early"));
      return status_;
    }
  }
  if (!sawRoot_) {
    fail(Status::NotXmltv);
  } else if (!rootClosed_) {
    fail(Status::Truncated);
  } else {
    status_ = Status::Done;
  }
  return status_;
}

bool XmltvReader::readTokens() {
  while (!xml_.atEnd()) {
    switch (xml_.readNext()) {
      case QXmlStreamReader::DTD:
        return fail(Status::DocumentType);
      case QXmlStreamReader::StartElement:
        if (!sawRoot_) {
          if (xml_.name() != QLatin1String("tv")) {
            return fail(Status::NotXmltv, QStringLiteral("root element is not <tv>"));
          }
          sawRoot_ = true;
        }
        ++depth_;
        startElement();
        break;
      case QXmlStreamReader::EndElement:
        endElement();
        rootClosed_ = --depth_ == 0;
        break;
      case QXmlStreamReader::Characters:
        appendText();
        break;
      case QXmlStreamReader::EntityReference:
        return fail(Status::NotXmltv, QStringLiteral("undefined entity"));
      case QXmlStreamReader::Invalid:
        // Qt cannot know that a document is complete before the last piece
        // has come; finish() decides whether it was.
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) return true;
        return fail(Status::NotXmltv, xml_.errorString());
      default:
        break;
    }
  }
  return true;
}

void XmltvReader::startElement() {
  const QStringView name = xml_.name();
  const QXmlStreamAttributes attributes = xml_.attributes();
  switch (in_) {
    case In::Nothing:
      if (name == QLatin1String("channel")) {
        in_ = In::Channel;
        channel_ = GuideChannel{attributes.value(QLatin1String("id")).toString(), {}, {}};
      } else if (name == QLatin1String("programme")) {
        in_ = In::Programme;
        titleTaken_ = false;
        programme_ = GuideProgramme{};
        programme_.channelId = attributes.value(QLatin1String("channel")).toString();
        const QByteArray startText = attributes.value(QLatin1String("start")).toLatin1();
        const QByteArray stopText = attributes.value(QLatin1String("stop")).toLatin1();
        const auto start = parseXmltvTime(startText.toStdString());
        const auto stop = parseXmltvTime(stopText.toStdString());
        programmeUsable_ = start.has_value() && !programme_.channelId.isEmpty() &&
                           (stopText.isEmpty() || (stop.has_value() && *stop > *start));
        if (programmeUsable_) {
          programme_.start = *start;
          programme_.stop = stop.value_or(0);
        }
      }
      break;
    case In::Channel:
      if (name == QLatin1String("display-name")) {
        in_ = In::DisplayName;
        text_.clear();
      } else if (name == QLatin1String("icon") && channel_.icon.isEmpty()) {
        channel_.icon = attributes.value(QLatin1String("src")).toString();
      }
      break;
    case In::Programme:
      if (name == QLatin1String("title") && !titleTaken_) {
        in_ = In::Title;
        text_.clear();
      }
      break;
    default:
      break;
  }
}

void XmltvReader::appendText() {
  if (in_ != In::Title && in_ != In::DisplayName) return;
  // A title is cut to kMaxTitleBytes of UTF-8 below; no character takes
  // less than one byte, so more characters than that are never needed.
  const QStringView piece = xml_.text();
  const qsizetype room = XmltvReader::kMaxTitleBytes - text_.size();
  if (room > 0) text_.append(piece.first(std::min(room, piece.size())));
}

void XmltvReader::endElement() {
  const QStringView name = xml_.name();
  switch (in_) {
    case In::DisplayName: {
      const QString displayName = text_.trimmed();
      if (!displayName.isEmpty()) channel_.displayNames << displayName;
      in_ = In::Channel;
      break;
    }
    case In::Channel:
      if (name == QLatin1String("channel")) {
        in_ = In::Nothing;
        if (!channel_.id.isEmpty()) {
          ++channels_;
          sink_.channel(channel_);
        }
      }
      break;
    case In::Title:
      programme_.title = cutToUtf8Bytes(text_.trimmed(), kMaxTitleBytes);
      titleTaken_ = true;
      in_ = In::Programme;
      break;
    case In::Programme:
      if (name == QLatin1String("programme")) {
        in_ = In::Nothing;
        if (!programmeUsable_) {
          ++rejected_;
        } else if ((programme_.stop == 0 ? programme_.start + 1 : programme_.stop) > windowStart_ &&
                   programme_.start < windowEnd_) {
          ++kept_;
          sink_.programme(programme_);
        }
      }
      break;
    case In::Nothing:
      break;
  }
}

}  // namespace velmaro
