#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "model/channel.h"
#include "model/channel_position.h"
#include "model/favourites.h"

namespace velmaro {

class Cipher;
class PreferenceStore;

// The groups the channel menu shows right after "my": the account's
// favourites of the play source in use, in the order added, and the channels
// last played from it, newest first; each only when it has channels. Their
// rows point at the channel's own place in the playlist, so they take no
// numbers; a favourite (or recent channel) the playlist no longer has keeps
// its row with no place (greyed), and finds it again when the channel comes
// back.
class MenuFavourites {
 public:
  struct Group {
    const char* titleKey;  // in the catalogue
    QList<Channel> channels;
    QList<std::optional<ChannelPosition>> places;  // empty until resolve()
    QList<QPair<QString, QString>> wanted;         // group and name of each row
  };

  // cipher and lists must outlive this object.
  MenuFavourites(PreferenceStore& store, const Cipher& cipher, const QList<ChannelList>& lists);

  // Reads the store again: after a change, a sync or a play.
  void reload();
  const QList<Group>& groups() const { return groups_; }
  // Finds the rows of group i in the playlist: a pass over the groups they
  // name, made when the group is first shown rather than at every menu open.
  void resolve(int i);

  bool isFavourite(const QString& group, const QString& name) const;
  // The favourite for a channel of the playlist in use; empty source id when
  // the play source is not known yet (then it cannot be marked).
  Favourite favouriteFor(const QString& group, const QString& name) const;
  // Adds or removes it on the device and queues the change; false when the
  // store refused or the play source is unknown.
  bool toggle(const QString& group, const QString& name);

  // The group name of a playlist group as favourites record it.
  static QString groupName(const ChannelList& list) { return list.name.value_or(QString()); }

 private:
  PreferenceStore& store_;
  const Cipher& cipher_;
  const QList<ChannelList>& lists_;
  QString sourceId_;
  QList<Group> groups_;
  QHash<QString, QSet<QString>> favourites_;  // group -> names
};

}  // namespace velmaro
