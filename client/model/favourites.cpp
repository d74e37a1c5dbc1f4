/*
 * Keeps favourites and recently played channels as enciphered JSON in a PreferenceStore.
 * FavouriteList stores two values: the list shown to the user and a queue of add and remove
 * changes waiting for the server. add and remove rewrite both in one transaction, confirm drops a
 * change the server has taken, and takeServerList replays the queue over the server's list.
 * RecentChannels keeps, for each source, a list ordered most recent first and capped at kLimit.
 */
#include "model/favourites.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "model/cipher_text.h"
#include "model/json_fields.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

namespace field = protocol::field;

QJsonDocument readJson(const PreferenceStore& store, const Cipher& cipher, TextKey key) {
  // A value that is missing or cannot be decoded gives a null document, whose array() and object()
  // are empty, so it reads as an empty list.
  return QJsonDocument::fromJson(aesDecode(cipher, store.value(key)).toUtf8());
}

QString enciphered(const Cipher& cipher, const QJsonDocument& document) {
  return aesEncode(cipher, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

QList<Favourite> favouritesOf(const QJsonArray& array) {
  QList<Favourite> list;
  list.reserve(array.size());
  for (const QJsonValue& value : array) {
    // Entries that do not parse are skipped. A non-object becomes an empty object, which has no
    // source id.
    if (std::optional<Favourite> entry = Favourite::fromJson(value.toObject())) list.append(*entry);
  }
  return list;
}

QJsonArray arrayOf(const QList<Favourite>& list) {
  QJsonArray array;
  for (const Favourite& entry : list) array.append(entry.toJson());
  return array;
}

constexpr char kKind[] = "kind";
constexpr char kRemove[] = "remove";

}  // namespace

QJsonObject Favourite::toJson() const {
  return {{QLatin1String(field::kChannelListId), sourceId},
          {QLatin1String(field::kGroup), group},
          {QLatin1String(field::kName), name},
          {QLatin1String(field::kCreatedAt), createdAt}};
}

std::optional<Favourite> Favourite::fromJson(const QJsonObject& object) {
  Favourite entry;
  // The server's ids may come as numbers: they are compared as texts.
  const QJsonValue id = object.value(QLatin1String(field::kChannelListId));
  // Any other type leaves sourceId empty, and the check below rejects the entry.
  if (id.isString() || id.isDouble()) entry.sourceId = json::anyAsText(id);
  const QJsonValue created = object.value(QLatin1String(field::kCreatedAt));
  if (created.isString() || created.isDouble()) entry.createdAt = json::anyAsText(created);
  if (!json::readText(object, field::kGroup, entry.group) ||
      !json::readText(object, field::kName, entry.name) || entry.sourceId.isEmpty()) {
    return std::nullopt;
  }
  return entry;
}

QList<Favourite> FavouriteList::all() const {
  return favouritesOf(readJson(store_, cipher_, keys::favourites).array());
}

QList<Favourite> FavouriteList::ofSource(const QString& sourceId) const {
  QList<Favourite> list = all();
  list.removeIf([&sourceId](const Favourite& entry) { return entry.sourceId != sourceId; });
  return list;
}

bool FavouriteList::contains(const Favourite& channel) const {
  const QList<Favourite> list = all();
  return std::any_of(list.begin(), list.end(),
                     [&channel](const Favourite& entry) { return entry.sameChannel(channel); });
}

QList<FavouriteChange> FavouriteList::pending() const {
  QList<FavouriteChange> changes;
  for (const QJsonValue& value : readJson(store_, cipher_, keys::favouritesPending).array()) {
    const QJsonObject object = value.toObject();
    std::optional<Favourite> entry = Favourite::fromJson(object);
    if (!entry) continue;
    // Any kind other than "remove", including none, is read as an add.
    const bool removal = object.value(QLatin1String(kKind)).toString() == QLatin1String(kRemove);
    changes.append({removal ? FavouriteChange::Kind::remove : FavouriteChange::Kind::add, *entry});
  }
  return changes;
}

QList<Favourite> FavouriteList::applied(QList<Favourite> list,
                                        const QList<FavouriteChange>& changes) {
  // Changes apply in order. A remove drops every entry of that channel, and an add is skipped when
  // the channel is already there, so no duplicates arise.
  for (const FavouriteChange& change : changes) {
    const auto same = [&change](const Favourite& entry) { return entry.sameChannel(change.entry); };
    const bool present = std::any_of(list.begin(), list.end(), same);
    if (change.kind == FavouriteChange::Kind::remove) {
      list.removeIf(same);
    } else if (!present) {
      list.append(change.entry);
    }
  }
  return list;
}

bool FavouriteList::write(const QList<Favourite>& shown, const QList<FavouriteChange>& pending) {
  QJsonArray queue;
  for (const FavouriteChange& change : pending) {
    QJsonObject object = change.entry.toJson();
    if (change.kind == FavouriteChange::Kind::remove)
      object.insert(QLatin1String(kKind), QLatin1String(kRemove));
    queue.append(object);
  }
  // Both keys are written in one transaction, so the shown list and the queue never disagree.
  return store_.transaction([&] {
    return store_.set(keys::favourites, enciphered(cipher_, QJsonDocument(arrayOf(shown)))) &&
           store_.set(keys::favouritesPending, enciphered(cipher_, QJsonDocument(queue)));
  });
}

bool FavouriteList::add(const Favourite& channel) {
  QList<FavouriteChange> queue = pending();
  // Only the last change of a channel matters to the server.
  queue.removeIf([&channel](const FavouriteChange& c) { return c.entry.sameChannel(channel); });
  queue.append({FavouriteChange::Kind::add, channel});
  // Only the new change is applied, since the changes queued earlier are already in the stored
  // list.
  return write(applied(all(), {queue.last()}), queue);
}

bool FavouriteList::remove(const Favourite& channel) {
  QList<FavouriteChange> queue = pending();
  queue.removeIf([&channel](const FavouriteChange& c) { return c.entry.sameChannel(channel); });
  queue.append({FavouriteChange::Kind::remove, channel});
  return write(applied(all(), {queue.last()}), queue);
}

bool FavouriteList::confirm(const FavouriteChange& sent) {
  QList<FavouriteChange> queue = pending();
  const auto at = std::find_if(queue.begin(), queue.end(),
                               [&sent](const FavouriteChange& c) { return c.sameAs(sent); });
  // A change the queue no longer holds, for example one replaced by a later change for the same
  // channel, needs no write.
  if (at == queue.end()) return true;
  queue.erase(at);
  // The shown list is written back unchanged; only the queue shrinks.
  return write(all(), queue);
}

bool FavouriteList::takeServerList(const QList<Favourite>& server) {
  const QList<FavouriteChange> queue = pending();
  // Changes not yet confirmed are replayed over the server's list, so a refresh does not undo
  // local edits.
  return write(applied(server, queue), queue);
}

bool FavouriteList::clear() {
  return store_.transaction(
      [&] { return store_.remove(keys::favourites) && store_.remove(keys::favouritesPending); });
}

QJsonObject RecentChannels::read() const {
  return readJson(store_, cipher_, keys::recentChannels).object();
}

QList<RecentChannel> RecentChannels::ofSource(const QString& sourceKey) const {
  QList<RecentChannel> list;
  // A source with no entry gives an empty list, and missing fields read as "".
  for (const QJsonValue& value : read().value(sourceKey).toArray()) {
    const QJsonObject object = value.toObject();
    list.append({object.value(QLatin1String(field::kGroup)).toString(),
                 object.value(QLatin1String(field::kName)).toString()});
  }
  return list;
}

bool RecentChannels::played(const QString& sourceKey, const RecentChannel& channel) {
  QList<RecentChannel> list = ofSource(sourceKey);
  // A channel that is already first needs no write.
  if (!list.isEmpty() && list.first() == channel) return true;
  // Moving to the front: [A, B, C] with C played becomes [C, A, B].
  list.removeAll(channel);
  list.prepend(channel);
  if (list.size() > kLimit) list.resize(kLimit);
  QJsonArray array;
  for (const RecentChannel& entry : list) {
    array.append(QJsonObject{{QLatin1String(field::kGroup), entry.group},
                             {QLatin1String(field::kName), entry.name}});
  }
  // The whole object is read again and only this source's array is replaced, so other sources keep
  // their lists.
  QJsonObject all = read();
  all.insert(sourceKey, array);
  return store_.set(keys::recentChannels, enciphered(cipher_, QJsonDocument(all)));
}

}  // namespace velmaro
