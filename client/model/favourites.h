#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "model/preference_store.h"
#include "velmaro/cipher.h"

namespace velmaro {

// One favourite channel of the account: the play source it belongs to, its
// group and its name, stored as the playlist spells them.
struct Favourite {
  QString sourceId;
  QString group;
  QString name;
  QString createdAt;  // as the server gives it; empty until the server has it

  bool sameChannel(const Favourite& other) const {
    return sourceId == other.sourceId && group == other.group && name == other.name;
  }
  QJsonObject toJson() const;
  static std::optional<Favourite> fromJson(const QJsonObject& object);
};

// A change the user made that the server has not confirmed yet.
struct FavouriteChange {
  enum class Kind { add, remove };
  Kind kind = Kind::add;
  Favourite entry;

  bool sameAs(const FavouriteChange& other) const {
    return kind == other.kind && entry.sameChannel(other.entry);
  }
};

// The device's copy of the account's favourites in the store: what the
// server last listed with the device's own unsent changes laid over it, and
// the queue of those changes, kept across restarts until each is sent. The
// copy is what the menu shows at once; a sync (FavouriteSync) sends the queue
// and then takes the server's list.
class FavouriteList {
 public:
  // Both keys are enciphered with cipher, which is not owned.
  FavouriteList(PreferenceStore& store, const Cipher& cipher) : store_(store), cipher_(cipher) {}

  // Every play source's favourites, in the order added.
  QList<Favourite> all() const;
  QList<Favourite> ofSource(const QString& sourceId) const;
  bool contains(const Favourite& channel) const;

  // Shown at once and queued for the server. Adding one already there and
  // removing one that is not change nothing shown but still queue the change,
  // so that the server ends as the user last asked. False when the store refused.
  bool add(const Favourite& channel);
  bool remove(const Favourite& channel);

  QList<FavouriteChange> pending() const;
  // The server has answered sent (taken or refused it); it leaves the queue
  // unless the user has changed that channel again meanwhile. False when the
  // store refused.
  bool confirm(const FavouriteChange& sent);
  // The server's list becomes the copy, with the changes still pending laid
  // over it: a change the server has not had yet is never undone.
  bool takeServerList(const QList<Favourite>& server);

  // Forgets every favourite and pending change: the account has gone.
  bool clear();

 private:
  bool write(const QList<Favourite>& shown, const QList<FavouriteChange>& pending);
  static QList<Favourite> applied(QList<Favourite> list, const QList<FavouriteChange>& changes);

  PreferenceStore& store_;
  const Cipher& cipher_;
};

// A channel of a play source played on this device.
struct RecentChannel {
  QString group;
  QString name;
  friend bool operator==(const RecentChannel&, const RecentChannel&) = default;
};

// The channels last played from each play source, newest first, each once,
// at most kLimit; kept on this device only.
class RecentChannels {
 public:
  static constexpr int kLimit = 20;

  // The key is enciphered with cipher, which is not owned: it names play
  // sources by their addresses.
  RecentChannels(PreferenceStore& store, const Cipher& cipher) : store_(store), cipher_(cipher) {}

  QList<RecentChannel> ofSource(const QString& sourceKey) const;
  bool played(const QString& sourceKey, const RecentChannel& channel);

 private:
  QJsonObject read() const;

  PreferenceStore& store_;
  const Cipher& cipher_;
};

}  // namespace velmaro
