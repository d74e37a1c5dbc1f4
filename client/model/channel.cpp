/*
 * Reads channel lists and the account's play sources from server JSON. Each channel's addresses
 * arrive as one escaped text, which splitUrls turns back into a list. ChannelList::fromJson builds
 * each entry with Channel::fromJson, drops entries without an address, and fails as a whole on any
 * malformed entry.
 */
#include "model/channel.h"

#include <QJsonArray>

#include "model/json_fields.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {
namespace field = protocol::field;
}  // namespace

QStringList splitUrls(const QString& joined) {
  if (joined.isEmpty()) return {};
  // With no backslash, nothing is escaped, so a plain split is exact. Empty pieces are kept:
  // "a,,b" gives three entries.
  if (!joined.contains(u'\\')) return joined.split(QLatin1Char(','), Qt::KeepEmptyParts);
  QStringList urls;
  QString url;
  for (qsizetype i = 0; i < joined.size(); ++i) {
    const QChar c = joined[i];
    // Example: "a\,b,c" gives "a,b" and "c".
    if (c == u',') {
      urls.push_back(std::move(url));
      url = QString();
    } else if (c == u'\\' && i + 1 < joined.size() &&
               (joined[i + 1] == u',' || joined[i + 1] == u'\\')) {
      // The escaped character is taken and the backslash skipped. "\\" gives one backslash.
      url.append(joined[++i]);
    } else {
      // A lone backslash is kept: stored forms written before the escape
      // existed hold them as they stood.
      url.append(c);
    }
  }
  // The last piece is always pushed, so "a," gives "a" and "".
  urls.push_back(std::move(url));
  return urls;
}

std::optional<Channel> Channel::fromJson(const QJsonObject& object) {
  Channel channel;
  QString urls;
  if (!json::readOptionalText(object, "name", channel.name) ||
      !json::readOptionalText(object, "group", channel.group) ||
      !json::readText(object, "urls", urls)) {
    return std::nullopt;
  }
  channel.urls = splitUrls(urls);
  return channel;
}

std::optional<ChannelList> ChannelList::fromJson(const QJsonObject& object) {
  ChannelList list;
  if (!json::readOptionalText(object, "name", list.name)) return std::nullopt;
  const QJsonValue channels = object.value(QLatin1String("channels"));
  // A missing or null "channels" gives an empty list, not a failure.
  if (channels.isUndefined() || channels.isNull()) return list;
  if (!channels.isArray()) return std::nullopt;
  const QJsonArray array = channels.toArray();
  list.channels.reserve(array.size());
  for (const QJsonValue& value : array) {
    // One entry that is not an object fails the whole list.
    if (!value.isObject()) return std::nullopt;
    std::optional<Channel> channel = Channel::fromJson(value.toObject());
    if (!channel) return std::nullopt;
    // Only "" splits into no address. "," gives two empty addresses and is kept.
    if (!channel->urls.isEmpty()) list.channels.push_back(std::move(*channel));
  }
  return list;
}

std::optional<MyChannelList> MyChannelList::fromJson(const QJsonObject& object) {
  MyChannelList source;
  if (!json::readText(object, field::kId, source.id) ||
      !json::readText(object, field::kUserId, source.user_id) ||
      !json::readInt(object, field::kFrom, source.from) ||
      !json::readText(object, field::kName, source.name) ||
      !json::readText(object, field::kUrl, source.url) ||
      !json::readText(object, field::kContent, source.content) ||
      !json::readInt(object, field::kState, source.state)) {
    return std::nullopt;
  }
  // The share code is optional and may be any JSON type. A missing one does not fail the record.
  source.share_code = json::anyAsText(object.value(QLatin1String(field::kShareCode)));
  return source;
}

}  // namespace velmaro
