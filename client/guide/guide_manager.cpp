#include "guide/guide_manager.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <limits>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "guide/guide_importer.h"
#include "model/preference_store.h"

namespace velmaro {
namespace {

// How often the guides are looked at; an import starts only when one is due.
constexpr int kDueCheckMs = 10 * 60 * 1000;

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
  importer_ = new GuideImporter(options_.folder, options_.clock);
  importer_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, importer_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("guide import"));
  thread_.start(QThread::LowPriority);
  QMetaObject::invokeMethod(importer_, &yieldToTheWindow);
  refreshTimer_.setInterval(kDueCheckMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &GuideManager::refreshDue);
  refreshTimer_.start();
}

GuideManager::~GuideManager() {
  // The import thread stops between two pieces of a download.
  importer_->cancelBefore(std::numeric_limits<quint64>::max());
  thread_.quit();
  thread_.wait();
}

void GuideManager::setPlaylist(const PlaylistTags& tags) {
  tags_.clear();
  for (const PlaylistTags::Channel& channel : tags.channels) tags_.insert(channel.name, channel);
  matches_.clear();
  if (tags.guideAddresses == addresses_) {
    emit guideChanged();
    return;
  }
  importer_->cancelBefore(++generation_);
  addresses_ = tags.guideAddresses;
  sources_.assign(static_cast<size_t>(addresses_.size()), nullptr);
  running_.clear();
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
      const bool due = !source || source->info().importedAt + refresh <= clock();
      QMetaObject::invokeMethod(self, [self, address, source, generation, due] {
        if (!self || generation != self->generation_) return;
        if (source) self->adopt(address, source);
        if (due) {
          self->startImport(address);
        } else {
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
  if (!running_.contains(address)) {
    ++pending_;
    running_.insert(address);
  }
  lastAttempt_.insert(address, now());
  QMetaObject::invokeMethod(importer_, [self, importer, address, generation] {
    importer->start(address, generation, [self, generation](GuideImport import) {
      QMetaObject::invokeMethod(self, [self, import = std::move(import), generation]() mutable {
        if (self) self->imported(std::move(import), generation);
      });
    });
  });
}

void GuideManager::refreshDue() {
  for (int i = 0; i < addresses_.size(); ++i) {
    const QString& address = addresses_[i];
    if (running_.contains(address)) continue;
    const auto& source = sources_[static_cast<size_t>(i)];
    const qint64 last =
        std::max(source ? source->info().importedAt : 0, lastAttempt_.value(address));
    if (last + options_.refreshSeconds <= now()) startImport(address);
  }
}

void GuideManager::imported(GuideImport import, quint64 generation) {
  if (generation != generation_) return;
  --pending_;
  running_.remove(import.address);
  errors_.insert(import.address, import.error);
  if (import.source) adopt(import.address, std::move(import.source));
  emit importEnded(import.address);
}

void GuideManager::adopt(const QString& address, std::shared_ptr<GuideSource> source) {
  const qsizetype at = addresses_.indexOf(address);
  if (at < 0) return;
  sources_[static_cast<size_t>(at)] = std::move(source);
  matches_.clear();
  emit guideChanged();
}

GuideManager::Match GuideManager::match(const QString& channelName) const {
  const auto cached = matches_.constFind(channelName);
  if (cached != matches_.constEnd()) return *cached;
  const PlaylistTags::Channel tags = tags_.value(channelName);
  Match found;
  for (size_t i = 0; i < sources_.size() && found.source < 0; ++i) {
    if (!sources_[i]) continue;
    if (auto channel = sources_[i]->matcher().match(tags.tvgId, tags.tvgName, channelName)) {
      found = {static_cast<int>(i), *channel};
    }
  }
  matches_.insert(channelName, found);
  return found;
}

NowNext GuideManager::nowNext(const QString& channelName, int nextCount) const {
  const Match found = match(channelName);
  if (found.source < 0) return {};
  return sources_[static_cast<size_t>(found.source)]->nowNext(found.channel, now(), nextCount);
}

QString GuideManager::logoAddress(const QString& channelName) const {
  const auto tags = tags_.constFind(channelName);
  if (tags != tags_.constEnd() && !tags->tvgLogo.isEmpty()) return tags->tvgLogo;
  const Match found = match(channelName);
  if (found.source < 0) return {};
  return sources_[static_cast<size_t>(found.source)]->icon(found.channel);
}

void followPlaylistGuide(std::unique_ptr<GuideManager>& guide, const PreferenceStore& store) {
  const PlaylistTags tags = decodeCachedTags(store.value(keys::cachedChannelTags));
  if (!guide) {
    if (tags.isEmpty()) return;
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("guide");
    guide = std::make_unique<GuideManager>(
        GuideManager::Options{folder, [] { return QDateTime::currentSecsSinceEpoch(); }});
  }
  guide->setPlaylist(tags);
}

}  // namespace velmaro
