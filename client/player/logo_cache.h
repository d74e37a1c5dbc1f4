#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QNetworkAccessManager;

namespace velmaro {

// Channel logos, fetched when a row or the name box first asks for one: http
// and https only (redirects included), at most kMaxBytes, images only,
// decoded and scaled off the window's thread, kept on disk under a size cap
// (least recently used first out), its folder only ever listed off the
// window's thread. A logo that failed is not asked for again for a day, and
// its marker is deleted once that day is over. One cache serves every screen of a player session,
// so a logo fetched for the menu is at hand for the name box and the next menu; the decoded ones it
// keeps in memory are bounded too, and one that falls out is read from disk again when asked for.
class LogoCache : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBytes = qint64{1} << 20;
  static constexpr qint64 kDefaultCapBytes = qint64{200} << 20;
  static constexpr qint64 kRetryAfterSeconds = 24 * 3600;
  static constexpr qint64 kDefaultMemoryBytes = qint64{16} << 20;

  struct Options {
    QString folder;
    int height = 40;  // logos are scaled to this height
    qint64 capBytes = kDefaultCapBytes;
    std::function<qint64()> clock = {};        // UTC seconds; the system clock when empty
    qint64 memoryBytes = kDefaultMemoryBytes;  // decoded logos kept at hand
  };
  explicit LogoCache(Options options, QObject* parent = nullptr);

  // The logo if it is ready; otherwise a null image, and logoReady or
  // logoFailed follows once for all who asked meanwhile (unless it failed
  // within the last day).
  QImage logo(const QString& address);

  // The folder used by the player's screens.
  static QString defaultFolder();

 signals:
  void logoReady(const QString& address);
  void logoFailed(const QString& address);

 private:
  QString pathOf(const QString& address, const char* suffix) const;
  qint64 failedAt(const QString& address);
  void fail(const QString& address);
  void download(const QString& address);
  void decode(const QString& address, QByteArray bytes, bool store);
  void decoded(const QString& address, QImage image, qint64 storedBytes);
  // Trims the folder to its cap and deletes expired failure markers, on a
  // pool thread; storedBytes_ is learnt again when it is done.
  void sweep();

  Options options_;
  QNetworkAccessManager* network_ = nullptr;
  QCache<QString, QImage> images_;
  QSet<QString> pending_;
  QHash<QString, qint64> failedAt_;
  qint64 storedBytes_ = 0;  // the logos on disk, as far as this cache knows
  bool sweeping_ = false;
};

}  // namespace velmaro
