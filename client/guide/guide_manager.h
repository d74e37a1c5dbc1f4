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
    // A failed import is tried again after this, doubling with each failure
    // in a row up to refreshSeconds.
    qint64 retrySeconds = 5 * 60;
    GuideImporter::Limits importLimits = {};
    // Told the outcome of every import of an address: empty error on success.
    std::function<void(const QString& address, const QString& error)> reported = {};
  };
  explicit GuideManager(Options options, QObject* parent = nullptr);
  ~GuideManager() override;

  // The playlist's guide addresses (resolved, see resolveGuideAddresses)
  // and channel tags. New addresses open their last good guides and import
  // what is due; the same addresses again change nothing. An address given
  // twice is one guide.
  void setPlaylist(const PlaylistTags& tags);
  // Starts the imports that are due: a guide older than refreshSeconds, one
  // whose programmes are all past, or a failed one whose retry time came.
  void checkDue();

  // The programme on a channel (by its name in the groups) and up to
  // nextCount after it; empty when no guide knows the channel.
  NowNext nowNext(const QString& channelName, int nextCount) const;
  // Every programme, with its details, of each channel (by its name in the
  // groups) that runs at some time in [from, to): one list per channel, in
  // the order given, each by start. For a screen of rows.
  QList<QList<GuideProgramme>> programmes(const QStringList& channelNames, qint64 from,
                                          qint64 to) const;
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
    qint64 shift = 0;  // seconds the guide's times are moved by
  };
  Match match(const QString& channelName) const;
  // The guide's file read once for all lookups until the event loop turns,
  // as a page of rows asks for each of its rows in one go.
  const GuideSource& readingSource(int index) const;
  void releaseReads() const;
  bool due(int index) const;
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
  mutable bool readsHeld_ = false;
  QHash<QString, QString> errors_;
  QSet<QString> running_;
  QHash<QString, qint64> lastAttempt_;
  QHash<QString, int> failures_;  // failed imports in a row
  std::optional<qint64> defaultShift_;
  int pending_ = 0;
  QTimer refreshTimer_;
};

class Cipher;
class PreferenceStore;

// The guide addresses a play source uses: the user's own address for it
// when there is one, else the playlist header's; each relative one resolved
// against the playlist's own address, a local path made a file: address, and
// each address once.
QStringList resolveGuideAddresses(const QStringList& header, const QString& playlistAddress,
                                  const QString& ownAddress);

// The user's own guide address for the play source at sourceUrl, kept on
// this device enciphered with cipher; empty when none.
QString ownGuideAddress(const PreferenceStore& store, const Cipher& cipher,
                        const QString& sourceUrl);
bool setOwnGuideAddress(PreferenceStore& store, const Cipher& cipher, const QString& sourceUrl,
                        const QString& address);
// Why the guides of the play source at sourceUrl could not be read at their
// last import, one "address: reason" a line; empty when they all could.
QString guideProblems(const PreferenceStore& store, const Cipher& cipher, const QString& sourceUrl);

// The guide of the playlist now in use (its tags in store), kept in the
// user's cache folder; nullptr when the playlist carries no tags and the
// user gave no address of their own. An existing guide is given the store's
// current tags instead. Import failures are noted in store for
// guideProblems.
void followPlaylistGuide(std::unique_ptr<GuideManager>& guide, PreferenceStore& store,
                         const Cipher& cipher);

}  // namespace velmaro
