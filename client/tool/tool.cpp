/*
 * Runs two kinds of background work on the Qt event loop and reports each through a callback: a
 * file's MD5, read one chunk per zero-delay timer so no call blocks, and TCP reachability probes
 * bounded by a timeout. Each job's state sits in a shared_ptr captured by its lambdas, so it lives
 * until the last queued step has run. The two-host check feeds two probes into one tally and
 * reports the first success or, failing that, the last failure.
 */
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

namespace {

// Bytes read per event-loop step; a larger chunk means fewer steps but a longer pause for the
// window on each.
constexpr qint64 kChunkBytes = 512 * 1024;

// The state of one digest job, shared by every step readNextChunk queues; the buffer is reused for
// every chunk.
struct FileDigest {
  QFile file;
  crypto::Md5Stream md5;
  QByteArray buffer;
  QPointer<QObject> context;
  std::function<void(QString)> done;
};

void readNextChunk(std::shared_ptr<FileDigest> job) {
  // A zero timer queues the step, so each chunk is read in its own event-loop pass; capturing job
  // keeps the state alive until then.
  QTimer::singleShot(0, job->context, [job] {
    job->buffer.resize(kChunkBytes);
    const qint64 n = job->file.read(job->buffer.data(), kChunkBytes);
    if (n < 0) {
      job->done(QString());
      return;
    }
    // End of file gives the hex digest, or "" when any digest step failed.
    if (n == 0) {
      job->done(QString::fromStdString(job->md5.finishHex()));
      return;
    }
    job->md5.update(std::string_view(job->buffer.constData(), static_cast<size_t>(n)));
    // This only queues the next step, so the stack never grows with the file's size.
    readNextChunk(job);
  });
}

}  // namespace

void getFileMd5(const QString& path, QObject* context, std::function<void(QString)> done) {
  auto job = std::make_shared<FileDigest>();
  job->context = context;
  job->done = std::move(done);
  job->file.setFileName(path);
  // A file that cannot be opened still reports through the event loop, so done never runs inside
  // this call.
  if (!job->file.open(QIODevice::ReadOnly)) {
    QTimer::singleShot(0, context, [job] { job->done(QString()); });
    return;
  }
  readNextChunk(job);
}

namespace {

// The port an address of this scheme reaches when it names none; 0 for a
// scheme that is not reached over TCP (or not known).
int defaultPort(const QUrl& url) {
  static const std::pair<const char*, int> kPorts[] = {
      {"http", 80}, {"https", 443}, {"rtmp", 1935}, {"rtsp", 554}, {"mms", 1755}};
  for (const auto& [scheme, port] : kPorts) {
    if (url.scheme() == QLatin1String(scheme)) return url.port(port);
  }
  // An unknown scheme without a port gives 0, which probe reports as unreachable.
  return url.port(0);
}

// A TCP connection to the address's host and port, answered within timeoutMs.
void probe(const QUrl& url, QObject* context, int timeoutMs, std::function<void(bool)> done) {
  // The socket is a child of context and the timer a child of the socket, so both go when context
  // does.
  auto* socket = new QTcpSocket(context);
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  // Moving done out and nulling it makes finish run once: an error arriving after the timeout
  // finds done empty and returns.
  auto finish = [socket, done = std::move(done)](bool reachable) mutable {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    socket->abort();
    socket->deleteLater();
    callback(reachable);
  };
  // Shared so the three connections and the early-failure timer all call the same mutable finish.
  auto shared = std::make_shared<decltype(finish)>(std::move(finish));
  QObject::connect(socket, &QTcpSocket::connected, socket, [shared] { (*shared)(true); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [shared] { (*shared)(false); });
  QObject::connect(timer, &QTimer::timeout, socket, [shared] { (*shared)(false); });
  timer->start(timeoutMs);
  const int port = defaultPort(url);
  if (url.host().isEmpty() || port <= 0) {
    // A missing host or port fails through the event loop like every other outcome.
    QTimer::singleShot(0, socket, [shared] { (*shared)(false); });
    return;
  }
  socket->connectToHost(url.host(), static_cast<quint16>(port));
}

}  // namespace

void netConnectCheck(const Settings& settings, QObject* context, std::function<void(bool)> done,
                     int timeoutMs) {
  probe(QUrl(QString::fromStdString(settings.apiBaseUrl)), context, timeoutMs, std::move(done));
}

void netConnectCheck(const Settings& settings, const QString& playingUrl, QObject* context,
                     std::function<void(bool)> done, int timeoutMs) {
  struct Answers {
    std::function<void(bool)> done;
    // Answers still outstanding, one per probe.
    int pending = 2;
  };
  auto answers = std::make_shared<Answers>(Answers{std::move(done)});
  // Yes as soon as either host answers; no only once both have failed.
  auto take = [answers](bool reachable) {
    --answers->pending;
    // First answer false: pending drops to 1 and it waits. First answer true: it reports at once
    // and nulls done, so the later answer returns here.
    if (!answers->done || (!reachable && answers->pending > 0)) return;
    auto callback = std::move(answers->done);
    answers->done = nullptr;
    callback(reachable);
  };
  // take is copied into both probes; the copies share one Answers.
  netConnectCheck(settings, context, take, timeoutMs);
  probe(QUrl(playingUrl), context, timeoutMs, take);
}

}  // namespace velmaro
