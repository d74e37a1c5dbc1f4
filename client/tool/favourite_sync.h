#pragma once

#include <QObject>
#include <QString>

#include "model/favourites.h"

namespace velmaro {

class AppContext;

// Keeps the device's copy of the account's favourites in step with the
// server: the changes made here go first, one at a time in the order made,
// then the server's list is taken, so the server's word wins only over what
// this device has already told it. A change stays queued until the server
// answers it, so a sync that gets no answer loses nothing; the next sync sends
// it. A change the server refuses (past the account's limit, a play source no
// longer the caller's) is toasted once and dropped, and the rest go on. Runs
// behind the screens: nothing is shown while it works but such a refusal.
class FavouriteSync : public QObject {
  Q_OBJECT
 public:
  explicit FavouriteSync(AppContext& app, QObject* parent = nullptr);

  // Starts a sync, or one more after the one under way (a change made while
  // it runs is sent too). Nobody signed in: nothing happens.
  void sync();
  bool isRunning() const { return running_; }

  // The play source in use, as the server names it; empty when unknown (a
  // source opened before ids were kept: sync() looks it up by its address).
  QString sourceId() const;

 signals:
  // A sync ended; the copy in the store changed when succeeded.
  void finished(bool succeeded);

 private:
  void start();
  void findSourceId();
  void sendNext();
  void fetchList();
  void end(bool succeeded);

  AppContext& app_;
  FavouriteList list_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace velmaro
