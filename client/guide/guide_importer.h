#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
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

// The guide file of an address inside folder.
QString guideFilePath(const QString& folder, const QString& address);

// Downloads guides and imports them into their files, on the thread it lives
// on (never the window's): the XMLTV text is read as it arrives and written
// in batches into a new file that replaces the address's file only once it
// is complete, so a broken or cut guide leaves the last good one in place.
class GuideImporter : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(GuideImport)>;
  GuideImporter(QString folder, std::function<qint64()> clock);
  ~GuideImporter() override;

  // Starts one import; done is called on this object's thread when it ends,
  // unless cancel() came first. Call on this object's thread.
  void start(const QString& address, quint64 generation, Done done);
  // Imports of generations before generation end without a result. Safe
  // from any thread.
  void cancelBefore(quint64 generation) { current_.store(generation); }
  // Opens an address's last good guide file, if any.
  std::shared_ptr<GuideSource> openExisting(const QString& address) const;

 private:
  struct Job;
  void read(Job& job);
  void finish(Job* job);

  QString folder_;
  std::function<qint64()> clock_;
  QNetworkAccessManager* network_ = nullptr;
  std::atomic<quint64> current_{0};
};

}  // namespace velmaro
