#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "guide/guide_database.h"

class QNetworkAccessManager;

namespace velmaro {

struct GuideImport {
  QString address;
  // Set when a new guide was imported; the last good one stays otherwise.
  std::shared_ptr<GuideSource> source;
  bool unchanged = false;  // the server answered 304 Not Modified
  QString error;           // empty on success
};

// The newest complete guide file of an address inside folder, or empty.
// Each import writes a file of its own under a new number, so a guide in use
// is never renamed over (Windows refuses that for an open file).
QString guideFilePath(const QString& folder, const QString& address);

// Downloads guides and imports them into their files, on the thread it lives
// on (never the window's): the XMLTV text is read as it arrives and written
// in batches into a new file that becomes the address's guide only once it
// is complete, so a broken or cut guide leaves the last good one in place.
// Addresses are http(s), file: addresses or absolute local paths.
class GuideImporter : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    // A download that brings no byte for this long is given up.
    int stallMs = 60 * 1000;
    // And one that takes longer than this plus a second for every
    // minBytesPerSecond it brought: a guide trickled to keep it alive still
    // ends, while a big guide on a slow line gets its time.
    int totalBaseMs = 5 * 60 * 1000;
    qint64 minBytesPerSecond = 16 * 1024;
    // Guide files of addresses no longer in use are deleted once they are
    // this old, and the oldest beyond maxUnusedFiles at once.
    qint64 unusedSeconds = 7 * 24 * 3600;
    int maxUnusedFiles = 8;
  };
  GuideImporter(QString folder, std::function<qint64()> clock, Limits limits);
  GuideImporter(QString folder, std::function<qint64()> clock);
  ~GuideImporter() override;

  using Done = std::function<void(GuideImport)>;
  // Starts one import; done is called on this object's thread when it ends,
  // unless cancel() came first. Call on this object's thread.
  void start(const QString& address, quint64 generation, Done done);
  // Imports of generations before generation end without a result. Safe
  // from any thread.
  void cancelBefore(quint64 generation) { current_.store(generation); }
  // Opens an address's last good guide file, if any.
  std::shared_ptr<GuideSource> openExisting(const QString& address) const;
  // Deletes guide files that no address in use needs: older guides of the
  // addresses in use, and guides of other addresses once unused long enough.
  void removeUnused(const QStringList& inUse) const;

 private:
  struct Job;
  void read(Job& job);
  void readFile(Job* job, const QString& file);
  bool feed(Job& job, const char* data, qint64 size);
  void watch(Job& job);
  void finish(Job* job);
  QString complete(Job& job, const GuideSourceInfo& info);

  QString folder_;
  std::function<qint64()> clock_;
  Limits limits_;
  QNetworkAccessManager* network_ = nullptr;
  std::atomic<quint64> current_{0};
  quint64 jobs_ = 0;
};

}  // namespace velmaro
