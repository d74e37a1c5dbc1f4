/*
 * Keeps one GuideSource per guide address of the playlist in use and looks channels up in them,
 * while a GuideImporter moved to its own thread opens saved guide files and runs imports. Each
 * request to the importer is a queued call, and each answer comes back to the window's thread as
 * another queued call. A QPointer and the generation number drop answers meant for a destroyed
 * manager or an earlier playlist. A one-minute timer runs checkDue, which weighs lastAttempt_,
 * failures_ and each source's times to start imports. match caches its choice per channel name
 * until a source or the playlist changes.
 */
#include "guide/guide_manager.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <limits>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "guide/guide_importer.h"
#include "model/cipher_text.h"
#include "model/playlist_cache.h"
#include "model/preference_store.h"
#include "velmaro/cipher.h"

namespace velmaro {
namespace {

// How often the guides are looked at; an import starts only when one is due.
// Often enough for a retry of minutes.
constexpr int kDueCheckMs = 60 * 1000;

// The import thread yields to the window's: on a loaded machine the window's
// thread must get a core the moment it wakes, and QThread's priorities mean
// nothing to Linux's normal scheduler, where a thread's nice value does.
void yieldToTheWindow() {
#ifdef __linux__
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 15);
#endif
}

}  // namespace

GuideManager::GuideManager(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // The importer has no parent so it can be moved to thread_; the finished connection deletes it
  // on that thread once the loop stops.
  importer_ = new GuideImporter(options_.folder, options_.clock, options_.importLimits);
  importer_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, importer_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("guide import"));
  thread_.start(QThread::LowPriority);
  // Queued to the importer, so the call runs on the import thread and gettid there names that
  // thread, not the window's.
  QMetaObject::invokeMethod(importer_, &yieldToTheWindow);
  refreshTimer_.setInterval(kDueCheckMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &GuideManager::checkDue);
  refreshTimer_.start();
}

// Cancelling every generation before quit keeps wait from blocking through a whole download.
GuideManager::~GuideManager() {
  // The import thread stops between two pieces of a download.
  importer_->cancelBefore(std::numeric_limits<quint64>::max());
  thread_.quit();
  thread_.wait();
}

void GuideManager::setPlaylist(const PlaylistTags& tags) {
  // Keyed by channel name: of two playlist channels with one name, the later one's tags win.
  tags_.clear();
  for (const PlaylistTags::Channel& channel : tags.channels) tags_.insert(channel.name, channel);
  defaultShift_ = tvgShiftSeconds(tags.guideShift);
  // Cached matches depend on the tags and the default shift just replaced, so they go even when
  // the addresses stay the same.
  matches_.clear();
  QStringList addresses = tags.guideAddresses;
  addresses.removeDuplicates();
  // Same addresses: the open sources and any running imports are kept, and rows re-ask only
  // because the tags may have changed.
  if (addresses == addresses_) {
    emit guideChanged();
    return;
  }
  // The new generation_ both cancels the importer's older work and makes every answer still queued
  // fail the generation test at 102 and 155.
  importer_->cancelBefore(++generation_);
  addresses_ = addresses;
  failures_.clear();
  // Guide files of addresses left behind go once they are old, on the
  // import thread: listing a folder is no work for the window's.
  QMetaObject::invokeMethod(
      importer_, [importer = importer_, addresses] { importer->removeUnused(addresses); });
  // One slot per address, in the order of addresses_, empty until a guide file is opened or
  // imported.
  sources_.assign(static_cast<size_t>(addresses_.size()), nullptr);
  running_.clear();
  // Answers of the old generation return before touching pending_, so the count starts again from
  // zero.
  pending_ = 0;
  emit guideChanged();
  const quint64 generation = generation_;
  const qint64 refresh = options_.refreshSeconds;
  for (const QString& address : addresses_) {
    ++pending_;
    running_.insert(address);
    lastAttempt_.insert(address, now());
    QPointer<GuideManager> self(this);
    GuideImporter* importer = importer_;
    auto clock = options_.clock;
    // Opening a guide file reads all its channel names: off the window's
    // thread as well.
    QMetaObject::invokeMethod(importer_, [=] {
      std::shared_ptr<GuideSource> source = importer->openExisting(address);
      const qint64 now = clock();
      // Due when no saved file exists, the file is older than refresh (imported at 1000 with
      // refresh 43200 is due from 44200), or its last programme has already ended.
      const bool due =
          !source || source->info().importedAt + refresh <= now || source->lastStop() <= now;
      QMetaObject::invokeMethod(self, [self, address, source, generation, due] {
        // Runs on the window's thread; a playlist set in between makes this answer stale.
        if (!self || generation != self->generation_) return;
        if (source) self->adopt(address, source);
        if (due) {
          self->startImport(address);
        } else {
          // Not due: the count taken at 88 is given back, as no import will answer for this
          // address.
          --self->pending_;
          self->running_.remove(address);
        }
      });
    });
  }
}

void GuideManager::startImport(const QString& address) {
  const quint64 generation = generation_;
  QPointer<GuideManager> self(this);
  GuideImporter* importer = importer_;
  // An address already counted at 88 is not counted twice.
  if (!running_.contains(address)) {
    ++pending_;
    running_.insert(address);
  }
  lastAttempt_.insert(address, now());
  QMetaObject::invokeMethod(importer_, [self, importer, address, generation] {
    // The callback runs on the import thread and forwards the result to the window's thread, where
    // imported checks the generation again.
    importer->start(address, generation, [self, generation](GuideImport import) {
      QMetaObject::invokeMethod(self, [self, import = std::move(import), generation]() mutable {
        if (self) self->imported(std::move(import), generation);
      });
    });
  });
}

bool GuideManager::due(int index) const {
  const QString& address = addresses_[index];
  const auto& source = sources_[static_cast<size_t>(index)];
  const qint64 attempted = lastAttempt_.value(address);
  // Failures take precedence over every other rule. Example: retry 300, refresh 43200, 3 failures
  // gives 300, 600, 1200, so the next try comes 1200 s after the last attempt.
  if (const int failures = failures_.value(address); failures > 0) {
    // Backs off from minutes to the refresh interval, never beyond it.
    qint64 wait = options_.retrySeconds;
    for (int i = 1; i < failures && wait < options_.refreshSeconds; ++i) wait *= 2;
    return attempted + std::min(wait, options_.refreshSeconds) <= now();
  }
  // No guide and no failure: opened as missing, so wait a whole refresh after that attempt.
  if (!source) return attempted + options_.refreshSeconds <= now();
  // A guide whose programmes are all past is tried again at the retry pace.
  if (source->lastStop() <= now()) return attempted + options_.retrySeconds <= now();
  return std::max(source->info().importedAt, attempted) + options_.refreshSeconds <= now();
}

void GuideManager::checkDue() {
  for (int i = 0; i < addresses_.size(); ++i) {
    if (!running_.contains(addresses_[i]) && due(i)) startImport(addresses_[i]);
  }
}

void GuideManager::imported(GuideImport import, quint64 generation) {
  // A stale answer leaves pending_, errors_ and failures_ as they are.
  if (generation != generation_) return;
  --pending_;
  running_.remove(import.address);
  // Stored even when empty, so lastError turns empty after a success.
  errors_.insert(import.address, import.error);
  if (import.error.isEmpty()) {
    failures_.remove(import.address);
  } else {
    failures_[import.address] += 1;
  }
  if (options_.reported) options_.reported(import.address, import.error);
  // A failed import brings no source, so the last good guide stays in use.
  if (import.source) adopt(import.address, std::move(import.source));
  emit importEnded(import.address);
}

void GuideManager::adopt(const QString& address, std::shared_ptr<GuideSource> source) {
  const qsizetype at = addresses_.indexOf(address);
  // The address may no longer be in the list; then the source is dropped.
  if (at < 0) return;
  sources_[static_cast<size_t>(at)] = std::move(source);
  // A new source can change which guide wins for any channel.
  matches_.clear();
  emit guideChanged();
}

GuideManager::Match GuideManager::match(const QString& channelName) const {
  const auto cached = matches_.constFind(channelName);
  // Misses are cached too (source -1), so an unknown channel is not searched again until the cache
  // is cleared.
  if (cached != matches_.constEnd()) return *cached;
  const PlaylistTags::Channel tags = tags_.value(channelName);
  Match found;
  // An id beats a name in any guide, and of the guides that know a channel
  // the first with programmes for it beats those that only declare it.
  const auto lookup = [&](auto&& find) {
    // First pass: only guides with programmes for the channel. Example: guide 0 declares the id
    // with no programmes and guide 1 has them, so guide 1 wins. If no guide has programmes, the
    // second pass takes guide 0.
    for (bool needProgrammes : {true, false}) {
      for (size_t i = 0; i < sources_.size(); ++i) {
        if (!sources_[i]) continue;
        const auto channel = find(*sources_[i]);
        if (channel && (!needProgrammes || sources_[i]->hasProgrammes(*channel))) {
          found = {static_cast<int>(i), *channel};
          return true;
        }
      }
    }
    return false;
  };
  // Both passes by id run over all guides before any name is tried.
  if (lookup([&](const GuideSource& s) { return s.matcher().matchId(tags.tvgId); }) ||
      lookup(
          [&](const GuideSource& s) { return s.matcher().matchName(tags.tvgName, channelName); })) {
    // The channel's own tvg-shift, else the playlist's, else 0; set only on a match.
    found.shift = tvgShiftSeconds(tags.tvgShift).value_or(defaultShift_.value_or(0));
  }
  matches_.insert(channelName, found);
  return found;
}

const GuideSource& GuideManager::readingSource(int index) const {
  const GuideSource& source = *sources_[static_cast<size_t>(index)];
  source.holdReads();
  // One zero-timer per turn of the event loop releases the held reads of every source.
  if (!readsHeld_) {
    readsHeld_ = true;
    QTimer::singleShot(0, this, &GuideManager::releaseReads);
  }
  return source;
}

void GuideManager::releaseReads() const {
  readsHeld_ = false;
  for (const auto& source : sources_) {
    if (source) source->releaseReads();
  }
}

NowNext GuideManager::nowNext(const QString& channelName, int nextCount) const {
  const Match found = match(channelName);
  if (found.source < 0) return {};
  // A shifted channel's guide tells the times of elsewhere: its programme of
  // shift seconds ago is on now.
  NowNext result =
      readingSource(found.source).nowNext(found.channel, now() - found.shift, nextCount);
  if (found.shift != 0) {
    if (result.now) {
      result.now->start += found.shift;
      result.now->stop += found.shift;
    }
    for (GuideEntry& next : result.next) {
      next.start += found.shift;
      next.stop += found.shift;
    }
  }
  return result;
}

QList<QList<GuideProgramme>> GuideManager::programmes(const QStringList& channelNames, qint64 from,
                                                      qint64 to) const {
  QList<QList<GuideProgramme>> rows;
  rows.reserve(channelNames.size());
  for (const QString& name : channelNames) {
    const Match found = match(name);
    if (found.source < 0) {
      // An empty row keeps rows aligned with channelNames.
      rows.append(QList<GuideProgramme>());
      continue;
    }
    QList<GuideProgramme> row =
        readingSource(found.source).programmes(found.channel, from - found.shift, to - found.shift);
    for (GuideProgramme& programme : row) {
      programme.start += found.shift;
      programme.stop += found.shift;
    }
    rows.append(std::move(row));
  }
  return rows;
}

QString GuideManager::logoAddress(const QString& channelName) const {
  const auto tags = tags_.constFind(channelName);
  // A logo given by the playlist wins and needs no guide lookup.
  if (tags != tags_.constEnd() && !tags->tvgLogo.isEmpty()) return tags->tvgLogo;
  const Match found = match(channelName);
  if (found.source < 0) return {};
  return sources_[static_cast<size_t>(found.source)]->icon(found.channel);
}

QStringList resolveGuideAddresses(const QStringList& header, const QString& playlistAddress,
                                  const QString& ownAddress) {
  // An own address replaces every header address when it is not blank.
  const QStringList given = ownAddress.trimmed().isEmpty() ? header : QStringList{ownAddress};
  const QUrl base(playlistAddress);
  const QString baseScheme = base.scheme().toLower();
  const bool webBase = baseScheme == QLatin1String("http") || baseScheme == QLatin1String("https");
  QStringList resolved;
  for (const QString& written : given) {
    const QString address = written.trimmed();
    if (address.isEmpty()) continue;
    const QUrl url(address);
    QString absolute;
    if (webBase && url.isRelative()) {
      // "/epg.xml" in a web playlist is on its host, not on this disk.
      absolute = base.resolved(url).toString();
    } else if (QDir::isAbsolutePath(address) && !address.contains(QLatin1String("://"))) {
      absolute = QUrl::fromLocalFile(address).toString();
    } else if (!url.isRelative()) {
      absolute = address;
    } else if (base.isValid() && !base.isRelative()) {
      absolute = base.resolved(url).toString();
    } else {
      continue;  // relative to nothing
    }
    // Duplicates after resolving keep their first place.
    if (!resolved.contains(absolute)) resolved << absolute;
  }
  return resolved;
}

namespace {

QJsonObject readMap(const PreferenceStore& store, const Cipher& cipher, TextKey key) {
  const QString enciphered = store.value(key);
  if (enciphered.isEmpty()) return {};
  // A value that does not decode to a JSON object gives an empty map.
  return QJsonDocument::fromJson(aesDecode(cipher, enciphered).toUtf8()).object();
}

bool writeMap(PreferenceStore& store, const Cipher& cipher, TextKey key, const QJsonObject& map) {
  // An empty map removes the key instead of storing an empty map enciphered.
  if (map.isEmpty()) return store.remove(key);
  const QString json = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
  return store.set(key, aesEncode(cipher, json));
}

}  // namespace

QString ownGuideAddress(const PreferenceStore& store, const Cipher& cipher,
                        const QString& sourceUrl) {
  return readMap(store, cipher, keys::ownGuideAddresses).value(sourceUrl).toString();
}

bool setOwnGuideAddress(PreferenceStore& store, const Cipher& cipher, const QString& sourceUrl,
                        const QString& address) {
  QJsonObject map = readMap(store, cipher, keys::ownGuideAddresses);
  const QString trimmedAddress = address.trimmed();
  if (trimmedAddress.isEmpty()) {
    // A blank address removes the source's entry.
    map.remove(sourceUrl);
  } else {
    map.insert(sourceUrl, trimmedAddress);
  }
  return writeMap(store, cipher, keys::ownGuideAddresses, map);
}

QString guideProblems(const PreferenceStore& store, const Cipher& cipher,
                      const QString& sourceUrl) {
  const QJsonObject problems =
      readMap(store, cipher, keys::guideProblems).value(sourceUrl).toObject();
  QStringList lines;
  // QJsonObject iterates in key order, so lines come sorted by address.
  for (auto it = problems.begin(); it != problems.end(); ++it) {
    lines << it.key() + QStringLiteral(": ") + it.value().toString();
  }
  return lines.join(QLatin1Char('\n'));
}

void followPlaylistGuide(std::unique_ptr<GuideManager>& guide, PreferenceStore& store,
                         const Cipher& cipher) {
  const PlaylistCache cache(store, cipher);
  PlaylistTags tags = cache.tags();
  const QString sourceUrl = cache.sourceUrl();
  tags.guideAddresses = resolveGuideAddresses(tags.guideAddresses, sourceUrl,
                                              ownGuideAddress(store, cipher, sourceUrl));
  // A reason of an address the source no longer uses would mislead.
  QJsonObject allProblems = readMap(store, cipher, keys::guideProblems);
  QJsonObject problems = allProblems.value(sourceUrl).toObject();
  const qsizetype known = problems.size();
  // Iterates a copy of the keys, as entries are removed on the way.
  for (const QString& address : problems.keys()) {
    if (!tags.guideAddresses.contains(address)) problems.remove(address);
  }
  // Written back only when a reason was dropped.
  if (problems.size() != known) {
    if (problems.isEmpty()) {
      allProblems.remove(sourceUrl);
    } else {
      allProblems.insert(sourceUrl, problems);
    }
    writeMap(store, cipher, keys::guideProblems, allProblems);
  }
  // A manager is created once; later calls only hand the existing one the store's current tags.
  if (!guide) {
    if (tags.isEmpty()) return;
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("guide");
    GuideManager::Options options{folder, [] { return QDateTime::currentSecsSinceEpoch(); }};
    // Nothing is shown for a failed guide; the reason waits in the store
    // for the play-source settings. Written only when it changes.
    // Imports of an earlier playlist report nothing, so the playlist in the
    // store is the one the address belongs to.
    options.reported = [&store, cipher](const QString& address, const QString& error) {
      const QString sourceUrl = PlaylistCache(store, cipher).sourceUrl();
      QJsonObject all = readMap(store, cipher, keys::guideProblems);
      QJsonObject problems = all.value(sourceUrl).toObject();
      // An unchanged outcome writes nothing.
      if (problems.value(address).toString() == error) return;
      if (error.isEmpty()) {
        problems.remove(address);
      } else {
        problems.insert(address, error);
      }
      if (problems.isEmpty()) {
        all.remove(sourceUrl);
      } else {
        all.insert(sourceUrl, problems);
      }
      writeMap(store, cipher, keys::guideProblems, all);
    };
    guide = std::make_unique<GuideManager>(std::move(options));
  }
  guide->setPlaylist(tags);
}

}  // namespace velmaro
