#include "tool/favourite_sync.h"

#include "context/app_context.h"
#include "model/playlist_cache.h"
#include "tool/server_api.h"
#include "velmaro/protocol.h"

namespace velmaro {

FavouriteSync::FavouriteSync(AppContext& app, QObject* parent)
    : QObject(parent), app_(app), list_(app.store(), app.cipher()) {}

QString FavouriteSync::sourceId() const { return app_.store().value(keys::cachedSourceId); }

void FavouriteSync::sync() {
  if (running_) {
    again_ = true;
    return;
  }
  start();
}

void FavouriteSync::start() {
  const std::optional<User> user = app_.session().user();
  if (!user) return;
  // Another account's favourites and unsent changes are not this one's to send.
  const QString owner = app_.store().value(keys::favouritesOwner);
  if (owner != user->id) {
    if (!owner.isEmpty()) list_.clear();
    app_.store().set(keys::favouritesOwner, user->id);
  }
  running_ = true;
  again_ = false;
  if (sourceId().isEmpty() && !PlaylistCache(app_.store(), app_.cipher()).sourceUrl().isEmpty()) {
    findSourceId();
  } else {
    sendNext();
  }
}

void FavouriteSync::findSourceId() {
  api::myChannelListListQuietly(app_, this, [this](CallResult<QList<MyChannelList>> result) {
    if (!result.succeeded()) return end(false);
    const QString url = PlaylistCache(app_.store(), app_.cipher()).sourceUrl();
    for (const MyChannelList& source : result.value) {
      if (source.url == url) {
        app_.store().set(keys::cachedSourceId, source.id);
        break;
      }
    }
    sendNext();
  });
}

void FavouriteSync::sendNext() {
  const QList<FavouriteChange> queue = list_.pending();
  if (queue.isEmpty()) return fetchList();
  const FavouriteChange change = queue.first();
  auto sent = [this, change](CallResult<NoFields> result) {
    // A refusal (the call has toasted it) is the server's last word on that
    // change: sending it again would only be refused again, and would hold
    // up every change queued behind it. "Nosession" refuses the caller, not
    // the change: it waits for the next sign-in like a change with no answer.
    const bool refused = result.status == CallStatus::Refused &&
                         result.errorDesc != QLatin1String(protocol::kNoSession);
    if (!result.succeeded() && !refused) return end(false);
    list_.confirm(change);
    sendNext();
  };
  if (change.kind == FavouriteChange::Kind::add)
    api::myFavouriteAdd(app_, change.entry, this, sent);
  else
    api::myFavouriteDelete(app_, change.entry, this, sent);
}

void FavouriteSync::fetchList() {
  api::myFavouriteList(app_, this, [this](CallResult<QList<Favourite>> result) {
    if (!result.succeeded()) return end(false);
    list_.takeServerList(result.value);
    end(true);
  });
}

void FavouriteSync::end(bool succeeded) {
  running_ = false;
  emit finished(succeeded);
  // A change made while this one ran; after a failure it waits for the next
  // launcher start or change rather than hammering a server that is not there.
  if (again_ && succeeded) start();
}

}  // namespace velmaro
