#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>

namespace velmaro {

// What one "#EXTINF" line (or the "#EXTM3U" header, for every channel) says
// about a provider's archive, as written.
struct CatchupAttributes {
  QString kind = {};        // catchup="..." or catchup-type="..."
  QString source = {};      // catchup-source="...", a template with placeholders
  QString days = {};        // catchup-days="..."
  QString correction = {};  // catchup-correction="...", hours
  QString legacyDays = {};  // the older timeshift="..." or tvg-rec="..."
  bool isEmpty() const {
    return kind.isEmpty() && source.isEmpty() && days.isEmpty() && correction.isEmpty() &&
           legacyDays.isEmpty();
  }
  bool operator==(const CatchupAttributes&) const = default;
};

// How a channel's archive is reached, once the header's defaults are applied.
struct Catchup {
  enum class Kind { None, Default, Append, Shift, Flussonic, FlussonicHls, FlussonicTs, Xc };
  Kind kind = Kind::None;
  QString source;
  int days = 0;
  qint64 correctionSeconds = 0;
  bool hasArchive() const { return kind != Kind::None && days > 0; }
  bool operator==(const Catchup&) const = default;
};

// The channel's own attributes win, each one by itself, over the header's.
Catchup resolveCatchup(const CatchupAttributes& channel, const CatchupAttributes& header = {});

// A programme, in Unix seconds, asked of the archive at now.
struct ArchiveTimes {
  qint64 start = 0;
  qint64 end = 0;
  qint64 now = 0;
};

// Whether the archive still holds a programme that started at start.
bool archiveHolds(const Catchup& catchup, qint64 start, qint64 now);

// The address that plays the programme from the archive; nullopt when the
// channel has none, the archive no longer (or not yet) holds it, or the live
// address has no archive form for the kind. Calendar placeholders ({Y}, {H},
// ${(b)...}) are written in zone, the "utc" ones in UTC. A "|" suffix of
// request headers on the live address carries over.
std::optional<QString> archiveAddress(const Catchup& catchup, const QString& liveAddress,
                                      const ArchiveTimes& times,
                                      const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace velmaro
