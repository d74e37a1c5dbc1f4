#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace velmaro {

// One running player per store. The first process holds a lock file beside
// the store and listens on a local socket; a later one asks it to come to the
// front and ends before it opens anything. A lock or socket left behind by a
// crash does not count: the lock names a process that is gone, and the socket
// belongs to whoever holds the lock.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& storePath, QObject* parent = nullptr);

  // True when this process is the one instance (until it ends). False when
  // another one runs; it has then been asked to show itself.
  bool claim();

 signals:
  // Another start asked this instance to come to the front.
  void raiseRequested();

 private:
  void askRunningToRaise() const;

  QLockFile lock_;
  QString socketName_;
  QLocalServer server_;
};

}  // namespace velmaro
