#include "model/playlist_cache.h"

#include "model/cipher_text.h"
#include "model/groups_json.h"

namespace velmaro {
namespace {

QString encoded(const Cipher& cipher, std::string_view text) {
  return QString::fromLatin1(cipher.encode(text));
}

// The parts of an entry as the store keeps them; enciphered before any
// transaction begins, so that the transaction stays short.
struct Enciphered {
  QString text;
  QString groups;
  QString tags;
  bool complete = false;
};

Enciphered encipher(const Cipher& cipher, const PlaylistCache::Entry& entry) {
  Enciphered e{encoded(cipher, entry.text), encoded(cipher, entry.groupsJson),
               entry.tagsJson.empty() ? QString() : encoded(cipher, entry.tagsJson)};
  e.complete =
      !e.text.isEmpty() && !e.groups.isEmpty() && (entry.tagsJson.empty() || !e.tags.isEmpty());
  return e;
}

// A playlist without tags removes those of the one before.
bool storeTags(PreferenceStore& store, TextKey key, const QString& tags) {
  return tags.isEmpty() ? store.remove(key) : store.set(key, tags);
}

bool forgetPosition(PreferenceStore& store) {
  return store.remove(keys::cachedPlayingMenuIndex) &&
         store.remove(keys::cachedPlayingChannelIndex);
}

}  // namespace

bool PlaylistCache::open(const QString& sourceUrl, const Entry& entry) {
  const Enciphered e = encipher(cipher_, entry);
  const QString url = encoded(cipher_, sourceUrl.toStdString());
  if (!e.complete || url.isEmpty()) return false;
  return store_.transaction([&] {
    return store_.set(keys::cachedUrl, url) && store_.set(keys::cachedContent, e.text) &&
           store_.set(keys::cachedChannelLists, e.groups) &&
           storeTags(store_, keys::cachedChannelTags, e.tags) && forgetPosition(store_);
  });
}

bool PlaylistCache::stageRefresh(const Entry& entry) {
  const Enciphered e = encipher(cipher_, entry);
  if (!e.complete) return false;
  return store_.transaction([&] {
    return store_.set(keys::cachedNewChannelLists, e.groups) &&
           storeTags(store_, keys::cachedNewChannelTags, e.tags) &&
           store_.set(keys::cachedNewContent, e.text);
  });
}

bool PlaylistCache::hasRefresh() const {
  return !store_.value(keys::cachedNewChannelLists).isEmpty();
}

bool PlaylistCache::acceptRefresh() {
  return store_.transaction([this] {
    // The staged values move over as stored: they are enciphered alike.
    const QString groups = store_.value(keys::cachedNewChannelLists);
    const QString text = store_.value(keys::cachedNewContent);
    // Groups without their text would leave nothing to compare the next
    // download with, and the refresh checks would stop.
    if (groups.isEmpty() || text.isEmpty()) return false;
    const QString tags = store_.value(keys::cachedNewChannelTags);
    return store_.set(keys::cachedChannelLists, groups) && store_.set(keys::cachedContent, text) &&
           storeTags(store_, keys::cachedChannelTags, tags) &&
           store_.remove(keys::cachedNewChannelLists) && store_.remove(keys::cachedNewContent) &&
           store_.remove(keys::cachedNewChannelTags) && forgetPosition(store_);
  });
}

QString PlaylistCache::sourceUrl() const {
  return aesDecode(cipher_, store_.value(keys::cachedUrl));
}

QString PlaylistCache::text() const {
  return aesDecode(cipher_, store_.value(keys::cachedContent));
}

std::optional<QList<ChannelList>> PlaylistCache::groups() const {
  return decodeCachedGroups(store_.value(keys::cachedChannelLists), cipher_);
}

PlaylistTags PlaylistCache::tags() const {
  return decodeCachedTags(store_.value(keys::cachedChannelTags), cipher_);
}

ChannelPosition PlaylistCache::position(const QList<ChannelList>& groups) const {
  return restoredPosition(groups, store_.get(keys::cachedPlayingMenuIndex),
                          store_.get(keys::cachedPlayingChannelIndex));
}

bool PlaylistCache::setPosition(ChannelPosition position) {
  // On every zap: the two writes it always made and nothing more (no
  // transaction statements to parse). A pair torn by a failure still names a
  // channel, or position() falls back to the first one.
  return store_.set(keys::cachedPlayingMenuIndex, position.menuIndex) &&
         store_.set(keys::cachedPlayingChannelIndex, position.channelIndex);
}

}  // namespace velmaro
