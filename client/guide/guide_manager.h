#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "guide/guide_database.h"
#include "guide/guide_importer.h"
#include "model/playlist_tags.h"

namespace velmaro {

// The programme guide of the playlist in use: the last good guide of each of
// its guide addresses, kept fresh by imports on a thread of their own, and
// the now/next of any playlist channel. Lives on the window's thread; asking
// it never waits for an import, and dropping it only waits for the import
// thread to notice that it was cancelled.
class GuideManager : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString folder;                 // where the guide files live
    std::function<qint64()> clock;  // UTC seconds
    qint64 refreshSeconds = 12 * 3600;
  };
  explicit GuideManager(Options options, QObject* parent = nullptr);
  ~GuideManager() override;

  // The playlist's guide addresses and channel tags. New addresses open
  // their last good guides and import what is due; the same addresses again
  // change nothing.
  void setPlaylist(const PlaylistTags& tags);

  // The programme on a channel (by its name in the groups) and up to
  // nextCount after it; empty when no guide knows the channel.
  NowNext nowNext(const QString& channelName, int nextCount) const;
  // The channel's logo: its tvg-logo, else its guide channel's icon.
  QString logoAddress(const QString& channelName) const;
  qint64 now() const { return options_.clock(); }

  // Imports still running or waiting.
  int importsPending() const { return pending_; }
  // The last import's error for an address, empty when it succeeded.
  QString lastError(const QString& address) const { return errors_.value(address); }

 signals:
  // A guide was (re)loaded: rows showing now/next should ask again.
  void guideChanged();
  void importEnded(const QString& address);

 private:
  struct Match {
    int source = -1;
    qint64 channel = 0;
  };
  Match match(const QString& channelName) const;
  void refreshDue();
  void startImport(const QString& address);
  void imported(GuideImport import, quint64 generation);
  void adopt(const QString& address, std::shared_ptr<GuideSource> source);

  Options options_;
  QThread thread_;
  GuideImporter* importer_ = nullptr;
  quint64 generation_ = 0;
  QStringList addresses_;
  QHash<QString, PlaylistTags::Channel> tags_;
  std::vector<std::shared_ptr<GuideSource>> sources_;  // by addresses_, may hold nullptr
  mutable QHash<QString, Match> matches_;
  QHash<QString, QString> errors_;
  QSet<QString> running_;
  QHash<QString, qint64> lastAttempt_;
  int pending_ = 0;
  QTimer refreshTimer_;
};

class PreferenceStore;

// The guide of the playlist now in use (its tags in store), kept in the
// user's cache folder; nullptr when the playlist carries no tags at all.
// An existing guide is given the store's current tags instead.
void followPlaylistGuide(std::unique_ptr<GuideManager>& guide, const PreferenceStore& store);

}  // namespace velmaro
