/*
 * Turns playlist bytes into channel groups through one routine, getChannels, which the three
 * wrappers below call with a different ChannelsRun. The text is first normalised to UTF-8 and then
 * parsed with the given cipher. The cache is touched only when parsing yields groups: a Refreshed
 * run stages the raw content, and a Current run opens the cache for the source address with the
 * parser's cleaned text. A cache that cannot be written turns the whole run into NotStored.
 * playlistText repeats the normalise and decipher steps without parsing groups, so that a download
 * can be compared with what was cached.
 */
#include "playlist/playlist_channels.h"

#include <string>

#include "context/feedback.h"
#include "i18n/message.h"
#include "model/playlist_cache.h"
#include "model/playlist_parser.h"
#include "model/playlist_tags.h"
#include "velmaro/cipher.h"
#include "velmaro/crypto.h"

namespace velmaro {
namespace {

// Borrows the bytes without copying; the view is valid only while bytes lives unchanged.
std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

ChannelsOutcome failed(ChannelsOutcome::Status status) { return {status, {}}; }

}  // namespace

ChannelsOutcome getChannels(const QByteArray& content, const ChannelsRun& run,
                            const Messages& texts, const Cipher& cipher, PreferenceStore* store,
                            QByteArray* deciphered) {
  std::string normalised;
  std::string_view text = view(content);
  // When normaliseUtf8 reports true, text moves to its output, which normalised must outlive;
  // otherwise text stays on content and nothing is copied.
  if (normaliseUtf8(text, normalised)) text = normalised;

  PlaylistParser parser(cipher);
  // Kept in a local QByteArray because the parser is handed only a view of it.
  const QByteArray undefinedGroup = texts.lookup("undefined_group").toUtf8();
  if (parser.parse(text, view(undefinedGroup)) != PlaylistParser::Status::Groups)
    return failed(ChannelsOutcome::Status::NoChannels);

  // Without a store nothing is cached, even for a Current or Refreshed run.
  if (run.cache != ChannelsRun::Cache::None && store != nullptr) {
    std::string groups;
    parser.writeGroupsJson(groups);
    const std::string tags = playlistTagsJson(parser);
    PlaylistCache cache(*store, cipher);
    // The launcher is handed text it has deciphered and cleaned already, and
    // compares the next download with exactly that.
    const std::string_view stored =
        run.cache == ChannelsRun::Cache::Refreshed ? view(content) : parser.parsedText();
    const PlaylistCache::Entry entry{stored, groups, tags};
    const bool cached = run.cache == ChannelsRun::Cache::Refreshed
                            ? cache.stageRefresh(entry)
                            : cache.open(run.sourceUrl, entry);
    // Parsing succeeded but the groups are withheld, so a caller never gets channels that were
    // meant to be stored and were not.
    if (!cached) return failed(ChannelsOutcome::Status::NotStored);
  }
  // Only an enciphered playlist fills *deciphered; for a plain one it is left as it was, which
  // getChannelsAndCache detects through isNull.
  if (deciphered != nullptr && parser.wasEnciphered()) {
    const std::string_view plain = parser.parsedText();
    *deciphered = QByteArray(plain.data(), static_cast<qsizetype>(plain.size()));
  }
  return {ChannelsOutcome::Status::Parsed, parser.channelLists()};
}

ChannelsOutcome getChannelsAndCache(PreferenceStore& store, const Messages& texts,
                                    const Cipher& cipher, const QString& url, QByteArray& content) {
  QByteArray deciphered;
  ChannelsOutcome outcome =
      getChannels(content, {ChannelsRun::Cache::Current, url}, texts, cipher, &store, &deciphered);
  // deciphered stays null unless the playlist was enciphered, so content is replaced only for an
  // enciphered list, and only on success.
  if (outcome && !deciphered.isNull()) content = std::move(deciphered);
  return outcome;
}

ChannelsOutcome checkChannels(const QByteArray& content, const Messages& texts,
                              const Cipher& cipher) {
  return getChannels(content, {ChannelsRun::Cache::None, {}}, texts, cipher, nullptr);
}

QByteArray playlistText(const QByteArray& content, const Cipher& cipher) {
  std::string normalised;
  std::string_view text = view(content);
  if (normaliseUtf8(text, normalised)) text = normalised;
  PlaylistParser parser(cipher);
  // plain views memory held by parser or text; QByteArray copies it before both go out of scope.
  const std::string_view plain = parser.plainText(text);
  return QByteArray(plain.data(), static_cast<qsizetype>(plain.size()));
}

ChannelsOutcome getChannelListsForRefresh(PreferenceStore& store, const Messages& texts,
                                          const Cipher& cipher, const QByteArray& content) {
  return getChannels(content, {ChannelsRun::Cache::Refreshed, {}}, texts, cipher, &store);
}

}  // namespace velmaro
