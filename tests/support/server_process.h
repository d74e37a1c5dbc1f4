#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmaro::test {

// The real velmaro-server on a free loopback port with a private data folder
// (SQLite, mail outbox) and the cheapest password hashing, for the lifetime of
// the object. The public base address names the port, so a free port is
// picked first and another is tried should something take it meanwhile.
class ServerProcess {
 public:
  // extraArguments follow the defaults and may override them.
  explicit ServerProcess(const QStringList& extraArguments = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  QString dataDir() const { return dir_.path(); }
  // "http://127.0.0.1:<port>" + path
  QString url(const QString& path) const;

  // `velmaro-server admin <arguments>` on the same data folder; true on exit status 0.
  bool admin(const QStringList& arguments) const;
  // Requests to path in the server's log on standard error (one line each,
  // written once the answer is out); waits up to 30 s for at least atLeast.
  int requestsTo(const QString& path, int atLeast);

  static QString binary();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
  QString log_;
};

}  // namespace velmaro::test
