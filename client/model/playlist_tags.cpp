/*
 * Turns the guide tags a PlaylistParser gathered into compact JSON, and reads such JSON back into
 * PlaylistTags, including from an enciphered store value. Each channel is a positional array whose
 * optional shift and archive fields are appended only when needed, so the reader accepts four to
 * six fields. Archive attributes travel as a five-text array in both directions. tvgShiftSeconds
 * turns a tvg-shift text of hours into seconds.
 */
#include "model/playlist_tags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "model/cipher_text.h"
#include "model/groups_json.h"
#include "model/playlist_parser.h"

namespace velmaro {
namespace {

QJsonValue text(std::string_view utf8) { return textFromUtf8(utf8); }

QJsonArray archiveArray(const PlaylistParser::ArchiveTags& tags) {
  return {text(tags.kind), text(tags.source), text(tags.days), text(tags.correction),
          text(tags.legacyDays)};
}

CatchupAttributes readArchive(const QJsonValue& value) {
  const QJsonArray fields = value.toArray();
  // Any other shape, a missing value included, gives empty attributes rather than a partial set.
  if (fields.size() != 5) return {};
  return {fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toString(),
          fields[4].toString()};
}

}  // namespace

std::string playlistTagsJson(const PlaylistParser& parser) {
  const auto channels = parser.channelTags();
  const auto guides = parser.guideAddresses();
  const std::string_view shift = parser.guideShift();
  const PlaylistParser::ArchiveTags archive = parser.headerArchiveTags();
  // A playlist with no tags at all gives an empty string, which decodeCachedTags reads back as no
  // tags.
  if (channels.empty() && guides.empty() && shift.empty() && archive.empty()) return {};
  QJsonArray guideArray;
  for (const std::string_view address : guides) guideArray.append(text(address));
  QJsonArray channelArray;
  for (const auto& tags : channels) {
    QJsonArray fields{text(tags.name), text(tags.tvgId), text(tags.tvgName), text(tags.tvgLogo)};
    // The shift is written even when empty if an archive follows, so the archive always sits at
    // index 5: no shift plus an archive gives [name,tvgId,tvgName,tvgLogo,"",[...]].
    if (!tags.tvgShift.empty() || !tags.archive.empty()) fields.append(text(tags.tvgShift));
    if (!tags.archive.empty()) fields.append(archiveArray(tags.archive));
    channelArray.append(fields);
  }
  QJsonObject root{{QStringLiteral("guides"), guideArray},
                   {QStringLiteral("channels"), channelArray}};
  if (!shift.empty()) root.insert(QStringLiteral("shift"), text(shift));
  if (!archive.empty()) root.insert(QStringLiteral("catchup"), archiveArray(archive));
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

PlaylistTags readPlaylistTags(const QByteArray& json) {
  PlaylistTags tags;
  // Unparsable JSON gives an empty object, so every field below stays empty.
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  for (const QJsonValue& address : root.value(QStringLiteral("guides")).toArray()) {
    if (address.isString()) tags.guideAddresses << address.toString();
  }
  tags.guideShift = root.value(QStringLiteral("shift")).toString();
  tags.catchup = readArchive(root.value(QStringLiteral("catchup")));
  for (const QJsonValue& value : root.value(QStringLiteral("channels")).toArray()) {
    const QJsonArray fields = value.toArray();
    // A malformed channel is skipped, and the other channels still load.
    if (fields.size() < 4 || fields.size() > 6) continue;
    tags.channels.append({fields[0].toString(), fields[1].toString(), fields[2].toString(),
                          fields[3].toString(), fields.size() >= 5 ? fields[4].toString() : "",
                          fields.size() == 6 ? readArchive(fields[5]) : CatchupAttributes{}});
  }
  return tags;
}

PlaylistTags decodeCachedTags(const QString& enciphered, const Cipher& cipher) {
  // An empty stored value means no tags, and nothing is deciphered.
  if (enciphered.isEmpty()) return {};
  return readPlaylistTags(aesDecode(cipher, enciphered).toUtf8());
}

std::optional<qint64> tvgShiftSeconds(const QString& text) {
  QString number = text.trimmed();
  if (number.isEmpty()) return std::nullopt;
  // A decimal comma is accepted, so "5,5" reads as 5.5 hours.
  number.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double hours = number.toDouble(&ok);
  // Zones lie within a day of UTC; anything further is a typing error.
  if (!ok || !(hours > -48 && hours < 48)) return std::nullopt;
  // Rounded to the nearest second: "-0.5" gives -1800 and "5,5" gives 19800.
  return static_cast<qint64>(std::llround(hours * 3600));
}

}  // namespace velmaro
