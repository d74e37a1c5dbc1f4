/*
 * Builds the favourites and recent-channel groups the channel menu shows, and toggles favourites
 * in the store. reload reads the store into plain rows, one group per list that has entries, and
 * records the favourites per group name for isFavourite. resolve later looks each row up in the
 * playlist with placesOf, once per group, and copies the playlist channel's urls into the row.
 * toggle writes through a FavouriteList and then reloads, which also drops every earlier resolve.
 */
#include "player/menu_favourites.h"

#include "model/playlist_cache.h"
#include "model/preference_store.h"

namespace velmaro {

namespace {

struct Wanted {
  QString group;
  QString name;
};

// The place of each wanted channel in lists, walking only the groups named
// and hashing names only: 1,000 favourites in a group of 50,000 channels are
// one pass over that group.
QList<std::optional<ChannelPosition>> placesOf(const QList<ChannelList>& lists,
                                               const QList<Wanted>& wanted) {
  // Several rows may want the same group and name, so each name keeps a list of row indexes, and
  // all of them get the same place.
  QHash<QString, QHash<QString, QList<int>>> byGroup;  // group -> name -> wanted indexes
  for (int i = 0; i < wanted.size(); ++i) byGroup[wanted[i].group][wanted[i].name].append(i);
  QList<std::optional<ChannelPosition>> places(wanted.size());
  for (int g = 0; g < lists.size(); ++g) {
    const auto names = byGroup.find(MenuFavourites::groupName(lists[g]));
    if (names == byGroup.end()) continue;
    const QList<Channel>& channels = lists[g].channels;
    // The first channel of that name in the group is the one meant.
    for (int c = 0; c < channels.size() && !names->isEmpty(); ++c) {
      const auto hit = names->find(channels[c].name.value_or(QString()));
      if (hit == names->end()) continue;
      // The group stored is g + 1, one past its index in lists.
      for (int i : std::as_const(*hit)) places[i] = ChannelPosition{g + 1, c};
      // Erasing the name makes any later channel of the same name in this group a miss, and lets
      // the loop stop as soon as every wanted name of the group is found.
      names->erase(hit);
    }
  }
  return places;
}

MenuFavourites::Group groupOf(const char* titleKey, const QList<Wanted>& wanted) {
  // The channels built here carry only name and group; urls come from resolve.
  MenuFavourites::Group group{titleKey, {}, {}, {}};
  group.channels.reserve(wanted.size());
  for (const Wanted& entry : wanted) {
    Channel channel;
    channel.name = entry.name;
    channel.group = entry.group;
    group.channels.append(std::move(channel));
    group.wanted.append({entry.group, entry.name});
  }
  return group;
}

}  // namespace

MenuFavourites::MenuFavourites(PreferenceStore& store, const Cipher& cipher,
                               const QList<ChannelList>& lists)
    : store_(store), cipher_(cipher), lists_(lists) {
  reload();
}

void MenuFavourites::reload() {
  sourceId_ = store_.value(keys::cachedSourceId);
  groups_.clear();
  favourites_.clear();
  QList<Wanted> wanted;
  // Without a source id no favourites are read, but recent channels still are, since they are
  // keyed by the cached playlist's source url instead.
  if (!sourceId_.isEmpty()) {
    for (const Favourite& entry : FavouriteList(store_, cipher_).ofSource(sourceId_)) {
      favourites_[entry.group].insert(entry.name);
      wanted.append({entry.group, entry.name});
    }
  }
  if (!wanted.isEmpty()) groups_.append(groupOf("favourites", wanted));
  QList<Wanted> recent;
  for (const RecentChannel& entry :
       RecentChannels(store_, cipher_).ofSource(PlaylistCache(store_, cipher_).sourceUrl()))
    recent.append({entry.group, entry.name});
  if (!recent.isEmpty()) groups_.append(groupOf("recent", recent));
}

void MenuFavourites::resolve(int i) {
  // An index out of range or an already resolved group is left as it is.
  if (i < 0 || i >= groups_.size() || !groups_[i].places.isEmpty()) return;
  Group& group = groups_[i];
  QList<Wanted> wanted;
  for (const auto& [groupName, name] : std::as_const(group.wanted))
    wanted.append({groupName, name});
  group.places = placesOf(lists_, wanted);
  for (int row = 0; row < group.channels.size(); ++row) {
    // A row with no place is a channel the playlist no longer has, and keeps no urls.
    if (!group.places[row]) continue;
    Channel& channel = group.channels[row];
    channel.urls = channelAt(lists_, *group.places[row])->urls;
  }
}

bool MenuFavourites::isFavourite(const QString& group, const QString& name) const {
  const auto names = favourites_.constFind(group);
  return names != favourites_.constEnd() && names->contains(name);
}

Favourite MenuFavourites::favouriteFor(const QString& group, const QString& name) const {
  return {sourceId_, group, name, {}};
}

bool MenuFavourites::toggle(const QString& group, const QString& name) {
  // With no source id the store is not touched and the call returns false.
  if (sourceId_.isEmpty()) return false;
  FavouriteList list(store_, cipher_);
  const Favourite entry = favouriteFor(group, name);
  const bool done = isFavourite(group, name) ? list.remove(entry) : list.add(entry);
  // Reloading even when the store refused keeps groups_ and favourites_ matching what the store
  // holds.
  reload();
  return done;
}

}  // namespace velmaro
