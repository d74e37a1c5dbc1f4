/*
 * Matches a playlist's channel names against a guide's channels to count, per guide channel, how
 * many playlist channels find it. It lists the names that find none and turns an XmltvReader's end
 * state into lines for a user.
 */
#include "guide/guide_report.h"

#include <QHash>

#include "guide/guide_match.h"

namespace velmaro {

GuideReport makeGuideReport(const QList<GuideChannel>& guide, const QStringList& names,
                            const PlaylistTags& tags) {
  GuideReport report;
  GuideMatchIndex index;
  for (qsizetype i = 0; i < guide.size(); ++i) {
    // The channel's position is its index value, so a match indexes guideChannels directly.
    index.add(i, guide[i].id, guide[i].displayNames);
    report.guideChannels.append({guide[i].id, guide[i].displayNames.value(0), 0});
  }
  QHash<QString, PlaylistTags::Channel> byName;
  for (const PlaylistTags::Channel& channel : tags.channels) byName.insert(channel.name, channel);
  report.playlistChannels = static_cast<int>(names.size());
  for (const QString& name : names) {
    // A name the tags do not mention gets an empty Channel, so only its own name can match.
    const PlaylistTags::Channel channel = byName.value(name);
    if (const auto found = index.match(channel.tvgId, channel.tvgName, name)) {
      ++report.guideChannels[*found].matched;
    } else {
      report.unmatched << name;
    }
  }
  return report;
}

QStringList readerReport(const XmltvReader& reader) {
  // A failed read gives only its error line; nothing about faults or zones.
  if (reader.status() != XmltvReader::Status::Done) return {reader.error()};
  QStringList lines;
  if (reader.faultCount() > 0) {
    lines << QStringLiteral(
                 "faults stepped over: %1 (the channels and programmes they were in "
                 "are left out)")
                 .arg(reader.faultCount());
    for (const XmltvReader::Fault& fault : reader.faults()) {
      lines << QStringLiteral("  line %1, column %2: %3")
                   .arg(fault.line)
                   .arg(fault.column)
                   .arg(fault.what);
    }
    // faults() keeps fewer than faultCount when more were counted; the rest are summed in one
    // line.
    if (reader.faultCount() > reader.faults().size()) {
      lines << QStringLiteral("  and %1 more").arg(reader.faultCount() - reader.faults().size());
    }
  }
  if (reader.programmesInUnknownZones() > 0) {
    lines << QStringLiteral("programmes left out for a time zone that cannot be resolved: %1")
                 .arg(reader.programmesInUnknownZones());
  }
  return lines;
}

QString GuideReport::text() const {
  QString out;
  // Matched is derived: 120 playlist channels with 7 unmatched prints matched 113, the sum of the
  // rows' counts.
  out += QStringLiteral("guide channels %1, playlist channels %2, matched %3, unmatched %4\n")
             .arg(guideChannels.size())
             .arg(playlistChannels)
             .arg(playlistChannels - unmatched.size())
             .arg(unmatched.size());
  out += QStringLiteral("matched\tguide id\tdisplay name\n");
  for (const Row& row : guideChannels) {
    out += QStringLiteral("%1\t%2\t%3\n").arg(row.matched).arg(row.id, row.displayName);
  }
  out += QStringLiteral("playlist channels without a guide channel:\n");
  for (const QString& name : unmatched) out += QStringLiteral("  %1\n").arg(name);
  return out;
}

}  // namespace velmaro
