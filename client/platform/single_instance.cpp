#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace velmaro {
namespace {

// The first process takes the lock before it listens: a later start may come
// in between and must wait that long at most.
constexpr int kConnectWaitMs = 3000;

QString socketNameFor(const QString& storePath) {
  // Local socket names are short and shared by the whole machine: the user's
  // store path, hashed, keeps users and test folders apart.
  const QByteArray digest = QCryptographicHash::hash(
      QFileInfo(storePath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("velmaro-") + QString::fromLatin1(digest.toHex().left(24));
}

QString lockPathFor(const QString& storePath) {
  QDir().mkpath(QFileInfo(storePath).absolutePath());
  return storePath + QStringLiteral(".lock");
}

}  // namespace

SingleInstance::SingleInstance(const QString& storePath, QObject* parent)
    : QObject(parent), lock_(lockPathFor(storePath)), socketName_(socketNameFor(storePath)) {
  // A player runs for hours: its lock must never age into a stale one. A lock
  // whose process is gone is still taken over.
  lock_.setStaleLockTime(0);
}

bool SingleInstance::claim() {
  if (!lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError) {
    askRunningToRaise();
    return false;
  }
  // Holding the lock, any socket of that name was left by a crash.
  QLocalServer::removeServer(socketName_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      emit raiseRequested();
    }
  });
  server_.listen(socketName_);
  return true;
}

void SingleInstance::askRunningToRaise() const {
  QDeadlineTimer deadline(kConnectWaitMs);
  QLocalSocket socket;
  while (!deadline.hasExpired()) {
    socket.connectToServer(socketName_);
    if (socket.waitForConnected(250)) {
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      return;
    }
    QThread::msleep(50);
  }
}

}  // namespace velmaro
