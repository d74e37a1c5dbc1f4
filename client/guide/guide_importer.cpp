/*
 * Imports guides for GuideImporter, one heap-allocated Job per start(). start() names the next
 * numbered guide file and a part file of its own for the address's key, then reads a local file
 * synchronously or sends an HTTP(S) GET carrying the last guide's ETag and Last-Modified. Bytes go
 * through read() into feed(), which drives an XmltvReader writing into a GuideWriter, while a
 * watchdog timer aborts stalled or slow downloads. finish() owns and deletes the job, picks one
 * result in a fixed order, and on success complete() renames the part file into place and removes
 * older guides. The generation in current_ is checked throughout, so a cancelled job drops its
 * part file and never calls done.
 */
#include "guide/guide_importer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace velmaro {
namespace {

// Past programmes are kept as far back as guides go, for catch-up and the
// guide screen.
constexpr qint64 kBehind = 14 * 24 * 3600;
// With kBehind, these set the window [now - kBehind, now + kAhead] handed to XmltvReader in
// feed().
constexpr qint64 kAhead = 14 * 24 * 3600;
// What the download may hold in memory ahead of the reader; the server waits
// while it is full, so a fast server cannot fill the memory.
constexpr qint64 kReadBuffer = qint64{1} << 20;
// The most read from a file or reply per call, into the reused job->piece buffer.
constexpr qint64 kPiece = qint64{256} << 10;
// A part file this old belongs to an import that died with its process.
constexpr qint64 kStalePartSeconds = 24 * 3600;

// The first 24 hex digits of the SHA-256 of the address: every file of one address shares this
// key, and it holds no '.', so the file-name parsing can split on the first dot.
QString addressKey(const QString& address) {
  return QString::fromLatin1(
      QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

// number orders an address's files: higher is newer.
struct GuideFile {
  QString path;
  qint64 number = 0;
};

// "guide-KEY.sqlite" (number 0, as builds before numbered files wrote it) or
// "guide-KEY.N.sqlite".
std::optional<std::pair<QString, qint64>> parseGuideFileName(const QString& name) {
  static const QLatin1String prefix("guide-"), suffix(".sqlite");
  // Part files ("guide-KEY.N.J.part") fail the suffix test and are never taken for guides.
  if (!name.startsWith(prefix) || !name.endsWith(suffix)) return std::nullopt;
  const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
  const qsizetype dot = middle.indexOf(QLatin1Char('.'));
  if (dot < 0) return std::pair{middle, qint64{0}};
  bool ok = false;
  const qint64 number = middle.mid(dot + 1).toLongLong(&ok);
  // For example "guide-k.3.sqlite" gives ("k", 3), "guide-k.sqlite" gives ("k", 0), and
  // "guide-k.3.7.sqlite" fails here since "3.7" is no integer.
  if (!ok || number < 0) return std::nullopt;
  return std::pair{middle.left(dot), number};
}

// The complete guide files of an address, newest first.
QList<GuideFile> guideFiles(const QString& folder, const QString& key) {
  QList<GuideFile> files;
  const QDir dir(folder);
  for (const QString& name :
       dir.entryList({QStringLiteral("guide-%1*.sqlite").arg(key)}, QDir::Files)) {
    const auto parsed = parseGuideFileName(name);
    // The wildcard can match longer names, so the parsed key must equal key exactly.
    if (parsed && parsed->first == key) files.append({dir.filePath(name), parsed->second});
  }
  // Descending, so first() is the newest and an unnumbered file sorts last.
  std::sort(files.begin(), files.end(),
            [](const GuideFile& a, const GuideFile& b) { return a.number > b.number; });
  return files;
}

// A local file named by a guide address: a file: URL or an absolute path.
std::optional<QString> localFile(const QString& address) {
  if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(address);
    // A file: URL with a host is not local; start() then rejects it, since its scheme is not
    // http(s).
    if (url.isLocalFile()) return url.toLocalFile();
    return std::nullopt;
  }
  if (QDir::isAbsolutePath(address) && !address.contains(QLatin1String("://"))) return address;
  return std::nullopt;
}

}  // namespace

// Empty when the address has no complete guide file in folder.
QString guideFilePath(const QString& folder, const QString& address) {
  const QList<GuideFile> files = guideFiles(folder, addressKey(address));
  return files.isEmpty() ? QString() : files.first().path;
}

// Lambdas capture the raw pointer, so it must stay valid until finish() deletes it; finish()
// therefore stops the watchdog and defers the reply's deletion.
struct GuideImporter::Job {
  GuideImport result;
  quint64 generation = 0;
  Done done;
  QString path;
  QString partPath;
  QPointer<QNetworkReply> reply;
  std::unique_ptr<GuideWriter> writer;
  std::unique_ptr<XmltvReader> reader;
  QByteArray piece;
  QElapsedTimer started;
  // Milliseconds since started at the last readyRead, the reference for the stall test; received
  // extends the time allowed.
  qint64 lastByteMs = 0;
  qint64 received = 0;
  QTimer* watchdog = nullptr;
};

GuideImporter::GuideImporter(QString folder, std::function<qint64()> clock, Limits limits)
    : folder_(std::move(folder)), clock_(std::move(clock)), limits_(limits) {}

GuideImporter::GuideImporter(QString folder, std::function<qint64()> clock)
    : GuideImporter(std::move(folder), std::move(clock), Limits{}) {}

GuideImporter::~GuideImporter() = default;

std::shared_ptr<GuideSource> GuideImporter::openExisting(const QString& address) const {
  const QString path = guideFilePath(folder_, address);
  if (path.isEmpty()) return nullptr;
  return GuideSource::open(path);
}

void GuideImporter::removeUnused(const QStringList& inUse) const {
  QSet<QString> used;
  for (const QString& address : inUse) used.insert(addressKey(address));
  const QDir dir(folder_);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QHash<QString, QList<GuideFile>> byKey;
  for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("guide-*")}, QDir::Files)) {
    const QString name = file.fileName();
    // Stale part files go whatever their address.
    if (name.endsWith(QLatin1String(".part"))) {
      if (file.lastModified().toSecsSinceEpoch() + kStalePartSeconds < now) {
        QFile::remove(file.filePath());
      }
    } else if (const auto parsed = parseGuideFileName(name)) {
      byKey[parsed->first].append({file.filePath(), parsed->second});
    }
  }
  // The newest file of each address is its guide; older ones stayed behind
  // where they were open when a newer one came (or removal failed).
  QList<QFileInfo> unused;
  for (auto it = byKey.begin(); it != byKey.end(); ++it) {
    auto& files = it.value();
    std::sort(files.begin(), files.end(),
              [](const GuideFile& a, const GuideFile& b) { return a.number > b.number; });
    // Every file but the newest of a key is removed, used address or not.
    for (qsizetype i = 1; i < files.size(); ++i) QFile::remove(files[i].path);
    if (!used.contains(it.key())) unused.append(QFileInfo(files.first().path));
  }
  std::sort(unused.begin(), unused.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.lastModified() > b.lastModified();
  });
  for (qsizetype i = 0; i < unused.size(); ++i) {
    const bool old = unused[i].lastModified().toSecsSinceEpoch() + limits_.unusedSeconds < now;
    // Unused guides are sorted newest first: with maxUnusedFiles 8 and ten recent unused guides,
    // the two oldest go at once.
    if (old || i >= limits_.maxUnusedFiles) QFile::remove(unused[i].filePath());
  }
}

void GuideImporter::start(const QString& address, quint64 generation, Done done) {
  auto* job = new Job;
  job->result.address = address;
  job->generation = generation;
  job->done = std::move(done);
  QDir().mkpath(folder_);
  const QString key = addressKey(address);
  const QList<GuideFile> files = guideFiles(folder_, key);
  // Files numbered 3 and 1 give 4; no file gives 1, so the new name is one no file has yet.
  const qint64 number = files.isEmpty() ? 1 : files.first().number + 1;
  job->path = QDir(folder_).filePath(QStringLiteral("guide-%1.%2.sqlite").arg(key).arg(number));
  // Each job its own part file: two imports never write one file.
  job->partPath = QDir(folder_).filePath(
      QStringLiteral("guide-%1.%2.%3.part").arg(key).arg(number).arg(++jobs_));
  // readFile() runs to the end here, so done may be called before start() returns.
  if (const auto file = localFile(address)) return readFile(job, *file);
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    job->result.error = QStringLiteral("only http, https and local guide addresses are read");
    return finish(job);
  }
  if (network_ == nullptr) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  if (!files.isEmpty()) {
    const GuideSourceInfo known = readGuideSourceInfo(files.first().path);
    // Conditional headers only when the stored facts belong to this very address.
    if (known.address == address) {
      if (!known.etag.isEmpty()) request.setRawHeader("If-None-Match", known.etag.toUtf8());
      if (!known.lastModified.isEmpty()) {
        request.setRawHeader("If-Modified-Since", known.lastModified.toUtf8());
      }
    }
  }
  job->started.start();
  job->reply = network_->get(request);
  job->reply->setReadBufferSize(kReadBuffer);
  connect(job->reply, &QNetworkReply::readyRead, this, [this, job] { read(*job); });
  connect(job->reply, &QNetworkReply::finished, this, [this, job] { finish(job); });
  // The timer outlives the job by a turn of the loop: the job may end inside
  // its timeout.
  job->watchdog = new QTimer(this);
  // A quarter of the stall limit, clamped to 10..1000 ms: stallMs 60000 gives 1000, stallMs 20
  // gives 10.
  job->watchdog->setInterval(std::max(10, std::min(1000, limits_.stallMs / 4)));
  connect(job->watchdog, &QTimer::timeout, this, [this, job] { watch(*job); });
  job->watchdog->start();
}

void GuideImporter::watch(Job& job) {
  if (!job.reply || job.reply->isFinished()) return;
  const qint64 elapsed = job.started.elapsed();
  // With the defaults, 1,638,400 bytes received allow 300000 + 100000 ms, i.e. 400 s.
  const qint64 allowed =
      limits_.totalBaseMs + job.received * 1000 / std::max<qint64>(1, limits_.minBytesPerSecond);
  if (elapsed - job.lastByteMs >= limits_.stallMs) {
    job.result.error =
        QStringLiteral("the download stalled: no data for %1 s").arg(limits_.stallMs / 1000.0);
  } else if (elapsed > allowed) {
    job.result.error = QStringLiteral("the download took too long (%1 s)").arg(elapsed / 1000);
  } else {
    return;
  }
  job.reply->abort();  // finish() runs inside and deletes the job
}

bool GuideImporter::feed(Job& job, const char* data, qint64 size) {
  // Writer and reader are made on the first bytes, so a body that brings none leaves no reader,
  // and the time window is fixed at that moment.
  if (!job.writer) {
    job.writer = std::make_unique<GuideWriter>(job.partPath);
    const qint64 now = clock_();
    job.reader = std::make_unique<XmltvReader>(*job.writer, now - kBehind, now + kAhead);
  }
  return job.reader->feed(std::string_view(data, static_cast<size_t>(size))) &&
         job.writer->error().isEmpty();
}

void GuideImporter::readFile(Job* job, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    job->result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return finish(job);
  }
  job->piece.resize(kPiece);
  // Stops at end of file, on a read error, when feed() refuses, or once cancelBefore() passed this
  // job's generation.
  while (job->generation >= current_.load()) {
    const qint64 n = file.read(job->piece.data(), kPiece);
    if (n < 0) {
      job->result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
      break;
    }
    if (n == 0 || !feed(*job, job->piece.constData(), n)) break;
  }
  // An empty file still gets a reader, so finish() judges it through the reader's finish() rather
  // than as a missing reader.
  if (!job->reader && job->result.error.isEmpty()) feed(*job, "", 0);
  finish(job);
}

void GuideImporter::read(Job& job) {
  if (job.generation < current_.load()) {
    // finish() then sees the old generation, removes the part file and skips done.
    job.result.error = QStringLiteral("cancelled");
    if (!job.reply->isFinished()) job.reply->abort();
    return;
  }
  job.lastByteMs = job.started.elapsed();
  // Bodies of other statuses (304, errors) are left unread; finish() reports the status.
  if (job.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
  while (job.reply->bytesAvailable() > 0) {
    job.piece.resize(kPiece);
    const qint64 n = job.reply->read(job.piece.data(), kPiece);
    if (n <= 0) break;
    job.received += n;
    if (!feed(job, job.piece.constData(), n)) {
      // Ends the download; the job may be gone once abort() returns.
      if (!job.reply->isFinished()) job.reply->abort();
      return;
    }
  }
}

QString GuideImporter::complete(Job& job, const GuideSourceInfo& info) {
  // The writer closes its file before the rename.
  if (!job.writer->finish(info)) return job.writer->error();
  // The new file takes a name no file has, so nothing open is renamed over;
  // QFile speaks the platform's wide-character paths.
  if (!QFile::rename(job.partPath, job.path)) return QStringLiteral("cannot keep the guide file");
  job.result.source = GuideSource::open(job.path);
  if (!job.result.source) return QStringLiteral("the new guide file does not open");
  // Older guides of the address go; one still open (Windows) goes later.
  const QString key = QFileInfo(job.path).fileName().section(QLatin1Char('.'), 0, 0).mid(6);
  for (const GuideFile& older : guideFiles(folder_, key)) {
    if (older.path != job.path) QFile::remove(older.path);
  }
  return {};
}

void GuideImporter::finish(Job* job) {
  std::unique_ptr<Job> owned(job);
  if (job->watchdog != nullptr) {
    job->watchdog->stop();
    job->watchdog->deleteLater();
  }
  QNetworkReply* reply = job->reply;
  if (reply != nullptr) {
    reply->deleteLater();
    // Data may still be buffered when finished arrives: it is read once more unless an error is
    // set or the reader already stopped.
    const bool reading = !job->reader || job->reader->status() == XmltvReader::Status::Reading;
    if (job->result.error.isEmpty() && reading) read(*job);
  }
  if (job->generation < current_.load()) {
    job->writer.reset();
    QFile::remove(job->partPath);
    return;
  }
  const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  GuideImport& result = job->result;
  // Looked up before complete() runs, so it is the guide that was current when the job ended.
  const QString previous = guideFilePath(folder_, result.address);
  // Checks run in order and the first that applies sets the result; local files have no reply and
  // skip the HTTP checks.
  if (!result.error.isEmpty()) {
    // Set before or while the download ran.
  } else if (job->reader && job->reader->status() != XmltvReader::Status::Reading) {
    result.error = job->reader->error();
  } else if (job->writer && !job->writer->error().isEmpty()) {
    result.error = job->writer->error();
  } else if (reply != nullptr && status == 304) {
    // A 304 counts only when a guide file exists and its import time could be updated.
    result.unchanged = !previous.isEmpty() && touchGuideSource(previous, clock_());
    if (!result.unchanged) result.error = QStringLiteral("cannot note the unchanged guide");
  } else if (reply != nullptr && reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
  } else if (reply != nullptr && status != 200) {
    result.error = QStringLiteral("HTTP status %1").arg(status);
  } else if (!job->reader) {
    result.error = XmltvReader::describe(XmltvReader::Status::NotXmltv);
  } else if (job->reader->finish() != XmltvReader::Status::Done) {
    result.error = job->reader->error();
  } else {
    // ETag and Last-Modified stay empty for local files; importedAt comes from clock_.
    const GuideSourceInfo info{
        result.address, reply ? QString::fromUtf8(reply->rawHeader("ETag")) : QString(),
        reply ? QString::fromUtf8(reply->rawHeader("Last-Modified")) : QString(), clock_()};
    result.error = complete(*job, info);
  }
  job->writer.reset();
  // After a successful rename the part file no longer exists; on failure it is removed here.
  if (!result.error.isEmpty()) QFile::remove(job->partPath);
  job->done(std::move(result));
}

}  // namespace velmaro
