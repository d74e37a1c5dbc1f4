#include "model/playlist_tags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/groups_json.h"
#include "model/playlist_parser.h"
#include "tool/tool.h"

namespace velmaro {
namespace {

QJsonValue text(std::string_view utf8) { return textFromUtf8(utf8); }

}  // namespace

std::string playlistTagsJson(const PlaylistParser& parser) {
  const auto channels = parser.channelTags();
  const auto guides = parser.guideAddresses();
  if (channels.empty() && guides.empty()) return {};
  QJsonArray guideArray;
  for (const std::string_view address : guides) guideArray.append(text(address));
  QJsonArray channelArray;
  for (const auto& tags : channels) {
    channelArray.append(
        QJsonArray{text(tags.name), text(tags.tvgId), text(tags.tvgName), text(tags.tvgLogo)});
  }
  const QJsonObject root{{QStringLiteral("guides"), guideArray},
                         {QStringLiteral("channels"), channelArray}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

PlaylistTags readPlaylistTags(const QByteArray& json) {
  PlaylistTags tags;
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  for (const QJsonValue& address : root.value(QStringLiteral("guides")).toArray()) {
    if (address.isString()) tags.guideAddresses << address.toString();
  }
  for (const QJsonValue& value : root.value(QStringLiteral("channels")).toArray()) {
    const QJsonArray fields = value.toArray();
    if (fields.size() != 4) continue;
    tags.channels.append(
        {fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toString()});
  }
  return tags;
}

PlaylistTags decodeCachedTags(const QString& enciphered) {
  if (enciphered.isEmpty()) return {};
  return readPlaylistTags(aesDecode(enciphered).toUtf8());
}

}  // namespace velmaro
