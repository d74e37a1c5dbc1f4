#include "server_process.h"

#include <QDeadlineTimer>

#include "http_test_server.h"

namespace velmaro::test {

QString ServerProcess::binary() { return QStringLiteral(VELMARO_SERVER_BINARY); }

ServerProcess::ServerProcess(const QStringList& extraArguments) {
  if (!dir_.isValid()) return;
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const int port = HttpTestServer::closedPort();
    process_.setProgram(binary());
    process_.setArguments(QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                                      "--data-dir", dir_.path(), "--hash-cost", "min",
                                      "--public-base-url",
                                      QStringLiteral("http://127.0.0.1:%1/files/").arg(port)} +
                          extraArguments);
    process_.start();
    if (!process_.waitForStarted()) break;
    QByteArray out;
    while (!out.contains("listening on") && process_.state() == QProcess::Running) {
      process_.waitForReadyRead(1000);
      out += process_.readAllStandardOutput();
    }
    if (out.contains("listening on")) port_ = port;
  }
}

ServerProcess::~ServerProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(10'000)) process_.kill();
  process_.waitForFinished();
}

QString ServerProcess::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

bool ServerProcess::admin(const QStringList& arguments) const {
  QProcess admin;
  admin.start(binary(), QStringList{"admin"} + arguments + QStringList{"--data-dir", dir_.path()});
  return admin.waitForFinished(30'000) && admin.exitStatus() == QProcess::NormalExit &&
         admin.exitCode() == 0;
}

int ServerProcess::requestsTo(const QString& path, int atLeast) {
  QDeadlineTimer patience(30'000);
  log_ += QString::fromUtf8(process_.readAllStandardError());
  while (log_.count(path) < atLeast && !patience.hasExpired()) {
    process_.waitForReadyRead(100);
    log_ += QString::fromUtf8(process_.readAllStandardError());
  }
  return static_cast<int>(log_.count(path));
}

}  // namespace velmaro::test
