#include "guide/guide_importer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <cstdio>

namespace velmaro {
namespace {

constexpr qint64 kBehind = 12 * 3600;
constexpr qint64 kAhead = 7 * 24 * 3600;
// What the download may hold in memory ahead of the reader; the server waits
// while it is full, so a fast server cannot fill the memory.
constexpr qint64 kReadBuffer = qint64{1} << 20;
constexpr qint64 kPiece = qint64{256} << 10;

}  // namespace

QString guideFilePath(const QString& folder, const QString& address) {
  const QByteArray digest =
      QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
  return QDir(folder).filePath(QStringLiteral("guide-%1.sqlite").arg(QString::fromLatin1(digest)));
}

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
};

GuideImporter::GuideImporter(QString folder, std::function<qint64()> clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

GuideImporter::~GuideImporter() = default;

std::shared_ptr<GuideSource> GuideImporter::openExisting(const QString& address) const {
  return GuideSource::open(guideFilePath(folder_, address));
}

void GuideImporter::start(const QString& address, quint64 generation, Done done) {
  auto* job = new Job;
  job->result.address = address;
  job->generation = generation;
  job->done = std::move(done);
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    job->result.error = QStringLiteral("only http and https guide addresses are downloaded");
    return finish(job);
  }
  QDir().mkpath(folder_);
  job->path = guideFilePath(folder_, address);
  job->partPath = job->path + QStringLiteral(".part");
  if (network_ == nullptr) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  const GuideSourceInfo known = readGuideSourceInfo(job->path);
  if (known.address == address) {
    if (!known.etag.isEmpty()) request.setRawHeader("If-None-Match", known.etag.toUtf8());
    if (!known.lastModified.isEmpty()) {
      request.setRawHeader("If-Modified-Since", known.lastModified.toUtf8());
    }
  }
  job->reply = network_->get(request);
  job->reply->setReadBufferSize(kReadBuffer);
  connect(job->reply, &QNetworkReply::readyRead, this, [this, job] { read(*job); });
  connect(job->reply, &QNetworkReply::finished, this, [this, job] { finish(job); });
}

void GuideImporter::read(Job& job) {
  if (job.generation < current_.load()) {
    job.result.error = QStringLiteral("cancelled");
    if (!job.reply->isFinished()) job.reply->abort();
    return;
  }
  if (job.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
  if (!job.writer) {
    job.writer = std::make_unique<GuideWriter>(job.partPath);
    const qint64 now = clock_();
    job.reader = std::make_unique<XmltvReader>(*job.writer, now - kBehind, now + kAhead);
  }
  while (job.reply->bytesAvailable() > 0) {
    job.piece.resize(kPiece);
    const qint64 n = job.reply->read(job.piece.data(), kPiece);
    if (n <= 0) break;
    if (!job.reader->feed(std::string_view(job.piece.constData(), static_cast<size_t>(n))) ||
        !job.writer->error().isEmpty()) {
      // Ends the download; the job may be gone once abort() returns.
      if (!job.reply->isFinished()) job.reply->abort();
      return;
    }
  }
}

void GuideImporter::finish(Job* job) {
  std::unique_ptr<Job> owned(job);
  QNetworkReply* reply = job->reply;
  if (reply != nullptr) {
    reply->deleteLater();
    const bool reading = !job->reader || job->reader->status() == XmltvReader::Status::Reading;
    if (job->result.error.isEmpty() && reading) read(*job);
  }
  if (job->generation < current_.load()) {
    QFile::remove(job->partPath);
    return;
  }
  const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  GuideImport& result = job->result;
  if (!result.error.isEmpty()) {
    // Set before the download began.
  } else if (job->reader && job->reader->status() != XmltvReader::Status::Reading) {
    result.error = job->reader->error();
  } else if (job->writer && !job->writer->error().isEmpty()) {
    result.error = job->writer->error();
  } else if (status == 304) {
    result.unchanged = touchGuideSource(job->path, clock_());
    if (!result.unchanged) result.error = QStringLiteral("cannot note the unchanged guide");
  } else if (reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
  } else if (status != 200) {
    result.error = QStringLiteral("HTTP status %1").arg(status);
  } else if (!job->reader) {
    result.error = XmltvReader::describe(XmltvReader::Status::NotXmltv);
  } else if (job->reader->finish() != XmltvReader::Status::Done) {
    result.error = job->reader->error();
  } else {
    const GuideSourceInfo info{job->result.address, QString::fromUtf8(reply->rawHeader("ETag")),
                               QString::fromUtf8(reply->rawHeader("Last-Modified")), clock_()};
    if (!job->writer->finish(info)) {
      result.error = job->writer->error();
    } else if (std::rename(job->partPath.toUtf8().constData(), job->path.toUtf8().constData()) !=
               0) {
      result.error = QStringLiteral("cannot replace the guide file");
    } else {
      result.source = GuideSource::open(job->path);
      if (!result.source) result.error = QStringLiteral("the new guide file does not open");
    }
  }
  job->writer.reset();
  if (!result.error.isEmpty()) QFile::remove(job->partPath);
  job->done(std::move(result));
}

}  // namespace velmaro
