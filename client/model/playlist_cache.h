#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

#include "model/channel.h"
#include "model/channel_position.h"
#include "model/playlist_tags.h"
#include "model/preference_store.h"
#include "velmaro/cipher.h"

namespace velmaro {

// The playlist kept in the store: the one in use (its address, its text, its
// groups and guide tags), a refreshed one waiting for the user's yes, and the
// channel last played. Nothing else writes these keys. Each change of a
// playlist is one transaction, so a refused write leaves the store as it was:
// never the text of one playlist beside the groups of another, never a
// refresh half taken.
class PlaylistCache {
 public:
  // A parsed playlist in plain text; each part is enciphered on the way in.
  struct Entry {
    std::string_view text;        // the deciphered, cleaned text
    std::string_view groupsJson;  // the groups as the launcher reads them
    std::string_view tagsJson;    // the guide tags; empty when it has none
  };

  // Every part is enciphered and deciphered with cipher, which is not owned.
  PlaylistCache(PreferenceStore& store, const Cipher& cipher) : store_(store), cipher_(cipher) {}

  // A playlist opened from the play sources replaces the one in use; the
  // position goes with the old one.
  bool open(const QString& sourceUrl, const Entry& entry);
  // A download that differs from the text in use waits for the user's yes.
  bool stageRefresh(const Entry& entry);
  bool hasRefresh() const;
  // The staged playlist takes the place of the one in use, from its first
  // channel. False when none is staged or the store refused: then both stay
  // as they were and the refresh can still be accepted.
  bool acceptRefresh();

  // Deciphered; empty when absent or unreadable.
  QString sourceUrl() const;
  QString text() const;
  std::optional<QList<ChannelList>> groups() const;
  PlaylistTags tags() const;

  ChannelPosition position(const QList<ChannelList>& groups) const;
  bool setPosition(ChannelPosition position);

 private:
  PreferenceStore& store_;
  const Cipher& cipher_;
};

}  // namespace velmaro
