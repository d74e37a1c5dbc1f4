/*
 * Serves channel logos by address: logo() answers from the in-memory QCache, otherwise starts one
 * load per address, reading the file on disk or downloading it. Bytes are decoded and scaled on a
 * pool thread, and the result is posted back to the application's thread, where decoded() caches
 * it and emits logoReady. Any failure goes through fail(), which writes a dated marker and emits
 * logoFailed. storedBytes_ tracks bytes written to disk and starts a sweep, which trims the folder
 * off the window's thread and then resets that count from what is left.
 */
#include "player/logo_cache.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>

namespace velmaro {
namespace {

// Larger pictures are refused before decoding: a small file may claim a
// huge canvas.
constexpr int kMaxSide = 4096;

// Checked before the request and again on the reply's final URL after redirects.
bool isWebScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

LogoCache::LogoCache(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.clock) options_.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
  // Costs are given as sizeInBytes at insertion, so this limit is in bytes of decoded image.
  images_.setMaxCost(options_.memoryBytes);
  QDir().mkpath(options_.folder);
  // storedBytes_ starts at zero; the first sweep learns the folder's real size.
  sweep();
}

QString LogoCache::defaultFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("logos");
}

// The first 32 hex digits of the address's SHA-256 give a fixed file name per address; the suffix
// keeps the logo and its failure marker apart.
QString LogoCache::pathOf(const QString& address, const char* suffix) const {
  const QByteArray digest =
      QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QDir(options_.folder).filePath(QString::fromLatin1(digest + suffix));
}

// No marker gives 0, which lets logo() proceed for any present clock. fail() updates the memo as
// well.
qint64 LogoCache::failedAt(const QString& address) {
  // Rows ask on every paint: the disk's answer is kept rather than looked up each time.
  const auto known = failedAt_.constFind(address);
  if (known != failedAt_.constEnd()) return *known;
  const QFileInfo marker(pathOf(address, ".failed"));
  const qint64 at = marker.exists() ? marker.lastModified().toSecsSinceEpoch() : 0;
  failedAt_.insert(address, at);
  return at;
}

QImage LogoCache::logo(const QString& address) {
  if (const QImage* ready = images_.object(address)) return *ready;
  // A load already under way only returns null, so each address has at most one load at a time.
  if (address.isEmpty() || pending_.contains(address)) return {};
  // For example, failed at 1000 and asked at 50000: 1000 + 86400 > 50000, so no request is made.
  if (failedAt(address) + kRetryAfterSeconds > options_.clock()) return {};
  pending_.insert(address);
  QFile stored(pathOf(address, ".logo"));
  // A file already on disk is decoded with store false, so it is not written again.
  if (stored.open(QIODevice::ReadOnly)) {
    // Used now: the last to go when the cache is trimmed.
    stored.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    decode(address, stored.readAll(), false);
  } else {
    download(address);
  }
  return {};
}

void LogoCache::fail(const QString& address) {
  pending_.remove(address);
  failedAt_.insert(address, options_.clock());
  QFile marker(pathOf(address, ".failed"));
  if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // The marker is dated by the same clock that failedAt() and sweep() read it against.
    marker.setFileTime(QDateTime::fromSecsSinceEpoch(options_.clock()),
                       QFileDevice::FileModificationTime);
  }
  emit logoFailed(address);
}

void LogoCache::download(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || !isWebScheme(url)) return fail(address);
  if (network_ == nullptr) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  // Redirects are followed only to http and https, never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(15000);
  QNetworkReply* reply = network_->get(request);
  // One byte more than the limit lets bytesAvailable() exceed it, so tooLarge() can see an
  // oversized body.
  reply->setReadBufferSize(kMaxBytes + 1);
  // Checked when headers arrive, on each read and at the end; an aborted reply finishes with an
  // error and fails.
  auto tooLarge = [reply] {
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    return announced > kMaxBytes || reply->bytesAvailable() > kMaxBytes;
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
    if (tooLarge()) reply->abort();
  });
  connect(reply, &QNetworkReply::readyRead, this, [reply, tooLarge] {
    if (tooLarge()) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, address, tooLarge] {
    reply->deleteLater();
    // Any status but 200 fails, as does a reply without one, which reads as 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || tooLarge() ||
        !isWebScheme(reply->url())) {
      return fail(address);
    }
    decode(address, reply->readAll(), true);
  });
}

void LogoCache::decode(const QString& address, QByteArray bytes, bool store) {
  // Drops the posted result if the cache has been destroyed meanwhile.
  QPointer<LogoCache> self(this);
  const int height = options_.height;
  const QString path = pathOf(address, ".logo");
  QThreadPool::globalInstance()->start([self, address, bytes = std::move(bytes), store, height,
                                        path] {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    QImage image;
    // size() reads only the header, so a huge canvas is refused before any pixels are allocated.
    const QSize size = reader.size();
    if (size.isValid() && size.width() <= kMaxSide && size.height() <= kMaxSide) {
      image = reader.read();
    }
    if (!image.isNull()) {
      // A banner of a logo stays as wide as four heights: each decoded one
      // then costs the memory cap little, however long its canvas.
      image = image.scaled(QSize(4 * height, height), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    qint64 stored = 0;
    if (image.isNull()) {
      // Bytes that do not decode also lose their disk copy, so the next ask downloads again.
      QFile::remove(path);
    } else if (store) {
      QFile file(path);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) > 0) {
        stored = bytes.size();
      }
    }
    // Posting to the application object runs decoded() on its thread, the only one that touches
    // members.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, address, image, stored] {
      if (self) self->decoded(address, image, stored);
    });
  });
}

void LogoCache::decoded(const QString& address, QImage image, qint64 storedBytes) {
  if (image.isNull()) return fail(address);
  storedBytes_ += storedBytes;
  if (storedBytes_ > options_.capBytes) sweep();
  pending_.remove(address);
  // QCache owns the copy and may evict older images to stay under its cost limit.
  images_.insert(address, new QImage(image), image.sizeInBytes());
  emit logoReady(address);
}

void LogoCache::sweep() {
  // One sweep at a time; the one running resets the count when done.
  if (sweeping_) return;
  sweeping_ = true;
  // Counts from here what is stored while the sweep runs; a logo stored
  // during it may be counted twice, which costs one more sweep at most.
  storedBytes_ = 0;
  QPointer<LogoCache> self(this);
  const QString folder = options_.folder;
  const qint64 cap = options_.capBytes;
  const qint64 expired = options_.clock() - kRetryAfterSeconds;
  QThreadPool::globalInstance()->start([self, folder, cap, expired] {
    const QDir dir(folder);
    for (const QFileInfo& marker : dir.entryInfoList({QStringLiteral("*.failed")}, QDir::Files)) {
      if (marker.lastModified().toSecsSinceEpoch() <= expired) QFile::remove(marker.filePath());
    }
    // Sorted newest first by modification time, so logos read recently sit at the front.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.logo")}, QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& file : files) total += file.size();
    // Newest first: the oldest go until the cache fits its cap.
    while (total > cap && !files.isEmpty()) {
      total -= files.last().size();
      QFile::remove(files.last().filePath());
      files.removeLast();
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, total] {
      if (!self) return;
      self->sweeping_ = false;
      // Adds what survived to what was stored during the sweep, and sweeps again if that is still
      // over the cap.
      self->storedBytes_ += total;
      if (self->storedBytes_ > self->options_.capBytes) self->sweep();
    });
  });
}

}  // namespace velmaro
