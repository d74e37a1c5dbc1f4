#include "playlist/playlist_channels.h"

#include <string>

#include "context/feedback.h"
#include "i18n/message.h"
#include "model/playlist_parser.h"
#include "model/playlist_tags.h"
#include "velmaro/crypto.h"

namespace velmaro {
namespace {

QString encoded(std::string_view text) { return QString::fromLatin1(crypto::aesEncode(text)); }

// Writes the tags beside the groups; a playlist without tags removes those of
// the one before.
bool storeTags(PreferenceStore& store, TextKey key, const QString& tags) {
  return tags.isEmpty() ? store.remove(key) : store.set(key, tags);
}

std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

std::optional<QList<ChannelList>> getChannels(const QByteArray& content, const ChannelsRun& run,
                                              const Messages& texts, PreferenceStore* store,
                                              QByteArray* deciphered) {
  auto failed = [&]() -> std::optional<QList<ChannelList>> {
    if (run.toastTo != nullptr) run.toastTo->showToast(texts.lookup("get_channel_failed"));
    return std::nullopt;
  };
  std::string normalised;
  std::string_view text = view(content);
  if (normaliseUtf8(text, normalised)) text = normalised;

  PlaylistParser parser;
  const QByteArray undefinedGroup = texts.lookup("undefined_group").toUtf8();
  if (parser.parse(text, view(undefinedGroup)) != PlaylistParser::Status::Groups) return failed();

  if (run.cache != ChannelsRun::Cache::None && store != nullptr) {
    std::string json;
    parser.writeGroupsJson(json);
    const QString groups = encoded(json);
    if (groups.isEmpty()) return failed();
    const std::string tagsJson = playlistTagsJson(parser);
    const QString tags = tagsJson.empty() ? QString() : encoded(tagsJson);
    if (!tagsJson.empty() && tags.isEmpty()) return failed();
    if (run.cache == ChannelsRun::Cache::Refreshed) {
      const bool stored = store->transaction([&] {
        return store->set(keys::cachedNewChannelLists, groups) &&
               storeTags(*store, keys::cachedNewChannelTags, tags);
      });
      if (!stored) return failed();
    } else {
      // Everything is enciphered before the transaction, so it stays short.
      const QString url = encoded(run.sourceUrl.toStdString());
      const QString parsed = encoded(parser.parsedText());
      if (url.isEmpty() || parsed.isEmpty()) return failed();
      // One transaction: a failure on the way leaves the previous playlist
      // whole instead of the address of one and the groups of another.
      const bool stored = store->transaction([&] {
        return store->set(keys::cachedUrl, url) && store->set(keys::cachedContent, parsed) &&
               store->set(keys::cachedChannelLists, groups) &&
               storeTags(*store, keys::cachedChannelTags, tags) &&
               store->remove(keys::cachedPlayingMenuIndex) &&
               store->remove(keys::cachedPlayingChannelIndex);
      });
      if (!stored) return failed();
    }
  }
  if (deciphered != nullptr && parser.wasEnciphered()) {
    const std::string_view plain = parser.parsedText();
    *deciphered = QByteArray(plain.data(), static_cast<qsizetype>(plain.size()));
  }
  return parser.channelLists();
}

std::optional<QList<ChannelList>> getChannelsAndCache(PreferenceStore& store, const Messages& texts,
                                                      Feedback& feedback, const QString& url,
                                                      QByteArray& content) {
  QByteArray deciphered;
  auto groups = getChannels(content, {ChannelsRun::Cache::Current, &feedback, url}, texts, &store,
                            &deciphered);
  if (groups && !deciphered.isNull()) content = std::move(deciphered);
  return groups;
}

std::optional<QList<ChannelList>> checkChannels(const QByteArray& content, const Messages& texts,
                                                Feedback& feedback) {
  return getChannels(content, {ChannelsRun::Cache::None, &feedback, {}}, texts, nullptr);
}

QByteArray playlistText(const QByteArray& content) {
  std::string normalised;
  std::string_view text = view(content);
  if (normaliseUtf8(text, normalised)) text = normalised;
  PlaylistParser parser;
  const std::string_view plain = parser.plainText(text);
  return QByteArray(plain.data(), static_cast<qsizetype>(plain.size()));
}

std::optional<QList<ChannelList>> getChannelListsForRefresh(PreferenceStore& store,
                                                            const Messages& texts,
                                                            const QByteArray& content) {
  return getChannels(content, {ChannelsRun::Cache::Refreshed, nullptr, {}}, texts, &store);
}

bool acceptRefreshedTags(PreferenceStore& store) {
  const QString tags = store.value(keys::cachedNewChannelTags);
  return storeTags(store, keys::cachedChannelTags, tags) &&
         store.remove(keys::cachedNewChannelTags);
}

}  // namespace velmaro
