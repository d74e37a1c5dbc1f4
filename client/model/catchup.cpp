/*
 * Turns a playlist's catchup attributes into a Catchup record, then builds the address that plays
 * one programme from the provider's archive. resolveCatchup lets each channel attribute win over
 * the header's, picks a kind (named, inferred from the source, or Shift for a legacy depth alone)
 * and fills in days and correction. archiveAddress first checks archiveHolds, sets aside any "|"
 * header suffix, and gets a pattern from archivePattern: the provider's own source, or one built
 * for the kind by flussonicPattern or xtreamPattern. filledIn then replaces the placeholders from
 * a Moments built with the corrected start and end.
 */
#include "model/catchup.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "model/playlist_tags.h"

namespace velmaro {
namespace {

using Kind = Catchup::Kind;

// Providers that announce an archive but not how deep it is keep about a
// week, as far back as a guide reaches.
constexpr int kDaysWhenUnsaid = 7;
// A programme without a usable end is asked for an hour, as other players do.
constexpr qint64 kLengthWhenUnknown = 3600;

// An empty name gives nullopt, meaning nothing was said, so resolveCatchup can still infer a kind.
// Kind::None is different: it switches the archive off.
std::optional<Kind> kindNamed(const QString& written) {
  const QString name = written.trimmed().toLower();
  if (name == u"default") return Kind::Default;
  if (name == u"append") return Kind::Append;
  if (name == u"shift" || name == u"timeshift") return Kind::Shift;
  if (name == u"flussonic") return Kind::Flussonic;
  if (name == u"flussonic-hls") return Kind::FlussonicHls;
  if (name == u"flussonic-ts" || name == u"fs") return Kind::FlussonicTs;
  if (name == u"xc") return Kind::Xc;
  if (name.isEmpty()) return std::nullopt;
  // "vod", "disabled" and names no player knows: no archive address is guessed.
  return Kind::None;
}

bool isWholeAddress(const QString& text) { return text.contains(QLatin1String("://")); }

// A channel value made only of spaces counts as unsaid, so the header's value is used instead.
QString firstOf(const QString& own, const QString& fallback) {
  return own.trimmed().isEmpty() ? fallback.trimmed() : own.trimmed();
}

// Text such as "0", "-3", "abc" or "" gives 0, which every caller reads as "not said".
int positiveDays(const QString& text) {
  bool ok = false;
  const int days = text.trimmed().toInt(&ok);
  return ok && days > 0 ? days : 0;
}

// Formats written as Qt and Java write them (yyyyMMddHHmmss) or with the
// single letters of strftime (YmdHMS, Y-m-d:H-M).
QString formatTime(const QDateTime& at, const QString& format) {
  // If the format has any doubled Qt letter pair, the whole format goes to QDateTime::toString.
  // "Y-m-d:H-M" has no such pair, so it is mapped one letter at a time below.
  static const QRegularExpression qtStyle(QStringLiteral("yy|dd|HH|mm|ss"));
  if (format.contains(qtStyle)) return at.toString(format);
  QString out;
  // Here 'm' is the month and 'M' the minute, the reverse of Qt. Other characters, such as '-' and
  // ':', are copied as they are.
  for (const QChar c : format) {
    switch (c.unicode()) {
      case 'Y':
        out += at.toString(QStringLiteral("yyyy"));
        break;
      case 'm':
        out += at.toString(QStringLiteral("MM"));
        break;
      case 'd':
        out += at.toString(QStringLiteral("dd"));
        break;
      case 'H':
        out += at.toString(QStringLiteral("HH"));
        break;
      case 'M':
        out += at.toString(QStringLiteral("mm"));
        break;
      case 'S':
        out += at.toString(QStringLiteral("ss"));
        break;
      default:
        out += c;
    }
  }
  return out;
}

// start and end are Unix seconds that already include the catchup correction. now is left
// uncorrected. zone is used only for calendar placeholders.
struct Moments {
  qint64 start;
  qint64 end;
  qint64 now;
  QTimeZone zone;
};

// The names give second counts. offset is clamped at 0, because a correction can move start past
// now. Example: start 1000 and now 1600 give offset 600.
std::optional<qint64> secondsNamed(const QString& name, const Moments& m) {
  if (name == u"utc" || name == u"start") return m.start;
  if (name == u"utcend" || name == u"end") return m.end;
  if (name == u"lutc" || name == u"now" || name == u"timestamp") return m.now;
  if (name == u"duration") return m.end - m.start;
  if (name == u"offset") return std::max<qint64>(0, m.now - m.start);
  return std::nullopt;
}

// The value of one placeholder, without its braces; nullopt leaves it as written.
std::optional<QString> placeholderValue(const QString& token, const Moments& m) {
  const auto inZone = [&](qint64 at) { return QDateTime::fromSecsSinceEpoch(at, m.zone); };
  // A lone letter such as {Y} is the start written in zone.
  if (token.size() == 1 && QStringLiteral("YmdHMS").contains(token[0])) {
    return formatTime(inZone(m.start), token);
  }
  // After "(b)" or "(e)" comes a whole format for the start or the end, written in zone, e.g.
  // "(b)yyyyMMddHHmmss".
  if (token.startsWith(QLatin1String("(b)"))) return formatTime(inZone(m.start), token.mid(3));
  if (token.startsWith(QLatin1String("(e)"))) return formatTime(inZone(m.end), token.mid(3));
  // The "name:argument" form. The part before the colon must be a known name, or the placeholder
  // is left as written.
  const qsizetype colon = token.indexOf(QLatin1Char(':'));
  const auto seconds = secondsNamed(colon < 0 ? token : token.left(colon), m);
  if (!seconds) return std::nullopt;
  if (colon < 0) return QString::number(*seconds);
  const QString argument = token.mid(colon + 1);
  bool isNumber = false;
  // A numeric argument divides: {duration:60} with 5400 seconds gives "90". A zero or negative
  // divisor leaves the placeholder as written.
  const qint64 divisor = argument.toLongLong(&isNumber);
  if (isNumber)
    return divisor > 0 ? std::optional(QString::number(*seconds / divisor)) : std::nullopt;
  const QString name = token.left(colon);
  // duration and offset are lengths, not moments, so they are never formatted as times.
  if (name == u"duration" || name == u"offset") return std::nullopt;
  // Other moments with a text argument, such as {utc:YmdHMS}, are written in UTC, not in zone.
  return formatTime(QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc()), argument);
}

// Placeholders are written {name} or ${name}, anything else stays as it is.
QString filledIn(const QString& pattern, const Moments& m) {
  QString out;
  out.reserve(pattern.size() + 32);
  qsizetype at = 0;
  while (at < pattern.size()) {
    // With no '{', or no '}' after it, the scan stops and the rest is copied at the end. A nested
    // "{a{utc}" reads the token "a{utc", which is unknown and so kept verbatim.
    const qsizetype open = pattern.indexOf(QLatin1Char('{'), at);
    const qsizetype close = open < 0 ? -1 : pattern.indexOf(QLatin1Char('}'), open);
    if (close < 0) break;
    // The '$' is only looked for after the last placeholder's '}', so text that was already copied
    // is never trimmed.
    const bool dollar = open > at && pattern[open - 1] == u'$';
    const auto value = placeholderValue(pattern.mid(open + 1, close - open - 1), m);
    if (value) {
      // When a value is found, the braces are dropped, and so is a '$' before them.
      out += QStringView(pattern).mid(at, open - at - (dollar ? 1 : 0));
      out += *value;
    } else {
      // An unknown placeholder is copied with its braces and its '$'.
      out += QStringView(pattern).mid(at, close + 1 - at);
    }
    at = close + 1;
  }
  out += QStringView(pattern).mid(at);
  return out;
}

// Flussonic keeps its archive beside the live stream: ".../index.m3u8" has
// ".../index-START-LENGTH.m3u8" and ".../mpegts" has ".../timeshift_abs-START.ts".
std::optional<QString> flussonicPattern(Kind kind, const QString& address) {
  // The query is set aside and added back after the archive name, so tokens on the live address
  // still reach the archive.
  const qsizetype queryAt = address.indexOf(QLatin1Char('?'));
  const QString path = queryAt < 0 ? address : address.left(queryAt);
  const QString query = queryAt < 0 ? QString() : address.mid(queryAt);
  const qsizetype hostEnd = path.indexOf(QLatin1Char('/'), path.indexOf(QLatin1String("://")) + 3);
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // The address needs a path after the host, since the last segment is what gets replaced.
  if (hostEnd < 0 || slash < hostEnd) return std::nullopt;
  const QString last = path.mid(slash + 1);
  QString archive;
  // The ts form is checked first, so a FlussonicHls kind whose last segment ends ".ts" still gets
  // it. Example: ".../ch/mpegts?t=1" becomes ".../ch/timeshift_abs-{utc}.ts?t=1".
  if (kind == Kind::FlussonicTs || last == u"mpegts" || last.endsWith(QLatin1String(".ts"))) {
    archive = QStringLiteral("timeshift_abs-{utc}.ts");
  } else if (kind == Kind::FlussonicHls || last.endsWith(QLatin1String(".m3u8"))) {
    // ".../ch/video.m3u8" becomes ".../ch/video-{utc}-{duration}.m3u8". A FlussonicHls address
    // ending "/ch/live" becomes ".../ch/index-{utc}-{duration}.m3u8".
    QString name = last.endsWith(QLatin1String(".m3u8")) ? last.chopped(5) : QString();
    if (name.isEmpty()) name = QStringLiteral("index");
    archive = name + QStringLiteral("-{utc}-{duration}.m3u8");
  } else {
    // A plain Flussonic kind whose last segment is neither ts nor m3u8 has no archive form.
    return std::nullopt;
  }
  return path.left(slash + 1) + archive + query;
}

// An Xtream Codes panel's live stream ".../live/USER/PASS/ID.ts" has its
// archive at ".../timeshift/USER/PASS/MINUTES/Y-m-d:H-M/ID.ts".
std::optional<QString> xtreamPattern(const QString& address) {
  // The whole address must match: host, an optional "live/", user, password, then an id without
  // dots and an optional extension. A query string makes the match fail.
  static const QRegularExpression live(QStringLiteral(
      R"(^(https?://[^/]+)/(?:live/)?([^/?]+)/([^/?]+)/([^/.?]+)(\.[A-Za-z0-9]+)?$)"));
  const auto match = live.match(address);
  if (!match.hasMatch()) return std::nullopt;
  // ".m3u" and ".m3u8" lead to an ".m3u8" archive. Any other extension, or none, leads to ".ts".
  const QString extension = match.captured(5).startsWith(QLatin1String(".m3u"))
                                ? QStringLiteral(".m3u8")
                                : QStringLiteral(".ts");
  // {duration:60} turns the length into minutes, and the calendar part is written in zone.
  // Example: ".../live/u/p/42.m3u8" becomes
  // ".../timeshift/u/p/{duration:60}/{Y}-{m}-{d}:{H}-{M}/42.m3u8".
  return match.captured(1) + QStringLiteral("/timeshift/") + match.captured(2) + u'/' +
         match.captured(3) + QStringLiteral("/{duration:60}/{Y}-{m}-{d}:{H}-{M}/") +
         match.captured(4) + extension;
}

std::optional<QString> archivePattern(const Catchup& catchup, const QString& address) {
  // What the provider wrote wins over what the kind would build: a whole
  // address stands alone, anything else is added to the live address.
  if (!catchup.source.isEmpty()) {
    // Kind::Append forces even a whole address to be added to the live one.
    return isWholeAddress(catchup.source) && catchup.kind != Kind::Append
               ? catchup.source
               : address + catchup.source;
  }
  switch (catchup.kind) {
    case Kind::Shift: {
      // Example: ".../s?x=1" becomes ".../s?x=1&utc={utc}&lutc={lutc}".
      const QChar joint = address.contains(QLatin1Char('?')) ? u'&' : u'?';
      return address + joint + QStringLiteral("utc={utc}&lutc={lutc}");
    }
    case Kind::Flussonic:
    case Kind::FlussonicHls:
    case Kind::FlussonicTs:
      return flussonicPattern(catchup.kind, address);
    case Kind::Xc:
      return xtreamPattern(address);
    case Kind::None:
    // Default and Append only work through a source, and with an empty source they have nothing to
    // build from.
    case Kind::Default:
    case Kind::Append:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Catchup resolveCatchup(const CatchupAttributes& channel, const CatchupAttributes& header) {
  Catchup catchup;
  // The source is resolved before the kind, because a kind left unsaid is inferred from it.
  catchup.source = firstOf(channel.source, header.source);
  const QString legacyDays = firstOf(channel.legacyDays, header.legacyDays);
  const auto named = kindNamed(firstOf(channel.kind, header.kind));
  if (named) {
    catchup.kind = *named;
  } else if (!catchup.source.isEmpty()) {
    // With no kind named, a whole-address source means Default and a partial one means Append.
    catchup.kind = isWholeAddress(catchup.source) ? Kind::Default : Kind::Append;
  } else if (!legacyDays.isEmpty()) {
    // The older timeshift="N" and tvg-rec="N" name only the depth; the
    // players that read them ask with utc= and lutc=.
    catchup.kind = Kind::Shift;
  }
  // This covers a disabled name, an unknown name, or nothing said at all. Each gives a default
  // Catchup, so the source and days are dropped too.
  if (catchup.kind == Kind::None) return {};
  // Depth comes from catchup-days first, then the legacy attribute, then the week default.
  catchup.days = positiveDays(firstOf(channel.days, header.days));
  if (catchup.days == 0) catchup.days = positiveDays(legacyDays);
  if (catchup.days == 0) catchup.days = kDaysWhenUnsaid;
  catchup.correctionSeconds =
      tvgShiftSeconds(firstOf(channel.correction, header.correction)).value_or(0);
  return catchup;
}

bool archiveHolds(const Catchup& catchup, qint64 start, qint64 now) {
  // The start must lie strictly before now and no more than days × 86400 seconds back; the qint64
  // keeps the product from overflowing. With 7 days, now − 604800 still holds and one second
  // earlier does not.
  return catchup.hasArchive() && start < now && start >= now - qint64{catchup.days} * 86400;
}

std::optional<QString> archiveAddress(const Catchup& catchup, const QString& liveAddress,
                                      const ArchiveTimes& times, const QTimeZone& zone) {
  if (!archiveHolds(catchup, times.start, times.now)) return std::nullopt;
  // The "|" suffix, including the bar, is added back after filling, so placeholders inside the
  // headers stay as written.
  const qsizetype bar = liveAddress.indexOf(QLatin1Char('|'));
  const QString address = bar < 0 ? liveAddress : liveAddress.left(bar);
  const QString headers = bar < 0 ? QString() : liveAddress.mid(bar);
  const auto pattern = archivePattern(catchup, address);
  if (!pattern) return std::nullopt;
  // A programme still airing is asked for up to now: no archive holds more.
  qint64 end = times.end > times.start ? times.end : times.start + kLengthWhenUnknown;
  end = std::min(end, times.now);
  // The correction shifts start and end only, so offset is measured from the corrected start to
  // the real now.
  const Moments moments{times.start + catchup.correctionSeconds, end + catchup.correctionSeconds,
                        times.now, zone};
  return filledIn(*pattern, moments) + headers;
}

}  // namespace velmaro
