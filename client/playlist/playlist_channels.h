#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "model/channel.h"

namespace velmaro {

class Cipher;
class Messages;
class PreferenceStore;

// The one parsing run that the five callers share; they differ only in these.
struct ChannelsRun {
  enum class Cache {
    None,       // add and edit screens: check only
    Current,    // play-source list and settings: the playlist in use
    Refreshed,  // player launcher: a refresh staged for the user's yes
  };
  Cache cache = Cache::None;
  QString sourceUrl;  // the address of the playlist in use, with Cache::Current
};

// What a run came to. The model tells no one; a screen shows toastKey()'s
// message for a failure.
struct ChannelsOutcome {
  enum class Status { Parsed, NoChannels, NotStored };
  Status status = Status::NoChannels;
  QList<ChannelList> groups;  // empty unless parsed

  explicit operator bool() const { return status == Status::Parsed; }
  // The message key of the toast for a failure; nullptr when parsed.
  const char* toastKey() const { return status == Status::Parsed ? nullptr : "get_channel_failed"; }
};

// Parses content (UTF-8), naming the undefined group in texts' language and
// deciphering with cipher, and caches what run asks for in store (unused with
// Cache::None), enciphered with cipher. Nothing is stored unless the run
// yields a group. Content, when stored, is the deciphered text, which also
// lands in *deciphered for an enciphered text.
ChannelsOutcome getChannels(const QByteArray& content, const ChannelsRun& run,
                            const Messages& texts, const Cipher& cipher, PreferenceStore* store,
                            QByteArray* deciphered = nullptr);

// Play-source list and play-source settings (_getChannels): on success content
// becomes the deciphered text, and the playlist cache is rewritten with the
// last position removed.
ChannelsOutcome getChannelsAndCache(PreferenceStore& store, const Messages& texts,
                                    const Cipher& cipher, const QString& url, QByteArray& content);

// Add and edit screens (_getChannels): nothing stored, content untouched.
ChannelsOutcome checkChannels(const QByteArray& content, const Messages& texts,
                              const Cipher& cipher);

// The text that cachedContent holds for content: deciphered and cleaned as a
// parse does it, so that a download compares like with like.
QByteArray playlistText(const QByteArray& content, const Cipher& cipher);

// Player launcher (_getChannelLists): stages the refresh, text included, as
// one; its outcome is for the launcher alone, which shows no toast.
ChannelsOutcome getChannelListsForRefresh(PreferenceStore& store, const Messages& texts,
                                          const Cipher& cipher, const QByteArray& content);

}  // namespace velmaro
