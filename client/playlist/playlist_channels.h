#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "model/channel.h"
#include "model/preference_store.h"

namespace velmaro {

class Feedback;
class Messages;

// The one parsing run that the five callers share; they differ only in these.
struct ChannelsRun {
  enum class Cache {
    None,       // add and edit screens: check only
    Current,    // play-source list and settings: cachedUrl, cachedContent, cachedChannelLists
    Refreshed,  // player launcher: cachedNewChannelLists
  };
  Cache cache = Cache::None;
  Feedback* toastTo = nullptr;  // told get_channel_failed for an empty or failed run
  QString sourceUrl;            // stored as cachedUrl with Cache::Current
};

// Parses content (UTF-8), naming the undefined group in texts' language, and
// stores what run asks for in store (unused with Cache::None). nullopt when the run yields no group
// or fails; then nothing has been stored. The groups JSON is written enciphered; content, when
// stored, is the deciphered text, which also lands in *deciphered for an enciphered text.
std::optional<QList<ChannelList>> getChannels(const QByteArray& content, const ChannelsRun& run,
                                              const Messages& texts, PreferenceStore* store,
                                              QByteArray* deciphered = nullptr);

// Play-source list and play-source settings (_getChannels): on success content
// becomes the deciphered text, and the playlist cache is rewritten with the
// last position removed. A failure is told to feedback.
std::optional<QList<ChannelList>> getChannelsAndCache(PreferenceStore& store, const Messages& texts,
                                                      Feedback& feedback, const QString& url,
                                                      QByteArray& content);

// Add and edit screens (_getChannels): nothing stored, content untouched; a
// failure is told to feedback.
std::optional<QList<ChannelList>> checkChannels(const QByteArray& content, const Messages& texts,
                                                Feedback& feedback);

// The text that cachedContent holds for content: deciphered and cleaned as a
// parse does it, so that a download compares like with like.
QByteArray playlistText(const QByteArray& content);

// Player launcher (_getChannelLists): writes cachedNewChannelLists, no toast.
std::optional<QList<ChannelList>> getChannelListsForRefresh(PreferenceStore& store,
                                                            const Messages& texts,
                                                            const QByteArray& content);

// Accepting a refresh: the pending playlist's guide tags replace the current
// ones, and none pending removes them.
bool acceptRefreshedTags(PreferenceStore& store);

}  // namespace velmaro
