#include "tool/tool.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro {

QString aesEncode(const QString& text) {
  return QString::fromStdString(crypto::aesEncode(text.toStdString()));
}

QString aesDecode(const QString& base64) {
  return QString::fromStdString(crypto::aesDecode(base64.toStdString()));
}

QString md5Encode(const QString& text) {
  return QString::fromStdString(crypto::md5Encode(text.toStdString()));
}

namespace {

constexpr qint64 kChunkBytes = 512 * 1024;

struct FileDigest {
  QFile file;
  crypto::Md5Stream md5;
  QByteArray buffer;
  QPointer<QObject> context;
  std::function<void(QString)> done;
};

void readNextChunk(std::shared_ptr<FileDigest> job) {
  QTimer::singleShot(0, job->context, [job] {
    job->buffer.resize(kChunkBytes);
    const qint64 n = job->file.read(job->buffer.data(), kChunkBytes);
    if (n < 0) {
      job->done(QString());
      return;
    }
    if (n == 0) {
      job->done(QString::fromStdString(job->md5.finishHex()));
      return;
    }
    job->md5.update(std::string_view(job->buffer.constData(), static_cast<size_t>(n)));
    readNextChunk(job);
  });
}

}  // namespace

void getFileMd5(const QString& path, QObject* context, std::function<void(QString)> done) {
  auto job = std::make_shared<FileDigest>();
  job->context = context;
  job->done = std::move(done);
  job->file.setFileName(path);
  if (!job->file.open(QIODevice::ReadOnly)) {
    QTimer::singleShot(0, context, [job] { job->done(QString()); });
    return;
  }
  readNextChunk(job);
}

void netConnectCheck(QObject* context, std::function<void(bool)> done, int timeoutMs) {
  const QUrl api(QString::fromStdString(Settings::current().apiBaseUrl));
  const int port = api.port(api.scheme() == QLatin1String("https") ? 443 : 80);
  auto* socket = new QTcpSocket(context);
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  auto finish = [socket, done = std::move(done)](bool reachable) mutable {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    socket->abort();
    socket->deleteLater();
    callback(reachable);
  };
  auto shared = std::make_shared<decltype(finish)>(std::move(finish));
  QObject::connect(socket, &QTcpSocket::connected, socket, [shared] { (*shared)(true); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [shared] { (*shared)(false); });
  QObject::connect(timer, &QTimer::timeout, socket, [shared] { (*shared)(false); });
  timer->start(timeoutMs);
  if (api.host().isEmpty()) {
    QTimer::singleShot(0, socket, [shared] { (*shared)(false); });
    return;
  }
  socket->connectToHost(api.host(), static_cast<quint16>(port));
}

}  // namespace velmaro
