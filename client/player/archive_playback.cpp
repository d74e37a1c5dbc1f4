#include "player/archive_playback.h"

#include <QDateTime>
#include <QLocale>
#include <QWidget>
#include <algorithm>

#include "guide/guide_manager.h"
#include "model/stream_address.h"
#include "player/guide_now_box.h"
#include "player/seek_bar.h"

namespace velmaro {

namespace {

// The next programme is looked for this far after the end of the last; a
// guide with a longer gap has nothing more to say for the channel.
constexpr qint64 kNextWithinSeconds = 6 * 3600;
// The bar follows the picture this often while it is up.
constexpr int kRefreshMs = 500;
// A seek the engine has not finished after this is taken as done.
constexpr qint64 kSeekSettleMs = 1500;
// Less than this aired since a recording was asked: live is as near as
// asking the archive for the rest.
constexpr qint64 kShortestRestSeconds = 30;

QString airedText(const QString& channelName, const GuideProgramme& programme) {
  const QDateTime from = QDateTime::fromSecsSinceEpoch(programme.start).toLocalTime();
  return channelName + QStringLiteral("  ") +
         QLocale().toString(from.date(), QStringLiteral("ddd d MMM")) + QStringLiteral("  ") +
         guideClock(programme.start) + QChar(0x2013) + guideClock(programme.stop);
}

}  // namespace

std::optional<ArchiveStream> archiveStream(const Catchup& catchup, const Channel& channel,
                                           int urlIndex, const GuideProgramme& programme,
                                           qint64 now) {
  if (!catchup.hasArchive() || urlIndex < 0 || urlIndex >= channel.urls.size()) return {};
  // The label and the headers of the live address are no part of its
  // archive form; the headers go with the recording as they go live.
  const StreamAddress live = splitStreamAddress(channel.urls.at(urlIndex));
  const auto url = archiveAddress(catchup, live.url, {programme.start, programme.stop, now});
  // A playlist's archive template must not reach a local file or device
  // either: such a recording does not exist.
  if (!url || !isNetworkStreamAddress(*url)) return {};
  return ArchiveStream{*url, live.headers};
}

bool archivePlays(const Catchup& catchup, const Channel& channel, const GuideProgramme& programme,
                  qint64 now) {
  for (int i = 0; i < channel.urls.size(); ++i) {
    if (archiveStream(catchup, channel, i, programme, now)) return true;
  }
  return false;
}

ArchivePlayback::ArchivePlayback(GuideManager* guide, Channel channel, Hooks hooks, QWidget* stage)
    : QObject(stage),
      guide_(guide),
      channel_(std::move(channel)),
      catchup_(guide ? guide->catchup(channel_.name.value_or(QString())) : Catchup{}),
      hooks_(std::move(hooks)),
      bar_(new SeekBar(stage)) {
  hideBar_.setSingleShot(true);
  connect(&hideBar_, &QTimer::timeout, this, [this] {
    VideoEngine* engine = hooks_.engine();
    if (engine && engine->paused()) return;
    bar_->hide();
    refresh_.stop();
  });
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &ArchivePlayback::refreshBar);
}

qint64 ArchivePlayback::now() const {
  return guide_ ? guide_->now() : QDateTime::currentSecsSinceEpoch();
}

bool ArchivePlayback::play(const GuideProgramme& programme) {
  return playFrom(programme, programme.start);
}

bool ArchivePlayback::playFrom(const GuideProgramme& programme, qint64 from) {
  const GuideProgramme before = programme_;
  const qint64 beforeFrom = from_;
  programme_ = programme;
  from_ = from;
  if (!openFrom(0)) {
    programme_ = before;
    from_ = beforeFrom;
    return false;
  }
  active_ = true;
  seekAge_.invalidate();
  bar_->setProgramme(programme_.title, airedText(channel_.name.value_or(QString()), programme_));
  bar_->setPaused(false);
  showBar();
  return true;
}

bool ArchivePlayback::openFrom(int urlIndex) {
  GuideProgramme piece = programme_;
  piece.start = from_;
  const qint64 asked = now();
  for (int i = urlIndex; i < channel_.urls.size(); ++i) {
    const auto stream = archiveStream(catchup_, channel_, i, piece, asked);
    if (stream && hooks_.open(stream->url, stream->headers)) {
      urlIndex_ = i;
      askedAt_ = asked;
      return true;
    }
  }
  return false;
}

void ArchivePlayback::failed() {
  if (!active_) return;
  if (!openFrom(urlIndex_ + 1) && hooks_.failed) hooks_.failed();
}

void ArchivePlayback::ended() {
  if (!active_) return;
  // The archive held a programme still on air only up to when it was asked:
  // what aired since comes next, not live, which would skip it.
  if (askedAt_ < programme_.stop && now() - askedAt_ >= kShortestRestSeconds &&
      playFrom(programme_, askedAt_)) {
    return;
  }
  // The next programme plays from the archive once it has begun; one still
  // to come means the present is reached.
  const auto next = nextProgramme();
  if (next && next->start < now() && play(*next)) return;
  leave(true);
}

std::optional<GuideProgramme> ArchivePlayback::nextProgramme() const {
  if (!guide_ || programme_.stop <= programme_.start) return std::nullopt;
  const QList<GuideProgramme> found =
      guide_
          ->programmes({channel_.name.value_or(QString())}, programme_.stop,
                       programme_.stop + kNextWithinSeconds)
          .value(0);
  for (const GuideProgramme& programme : found) {
    if (programme.start >= programme_.stop) return programme;
  }
  return std::nullopt;
}

void ArchivePlayback::leave(bool caughtUp) {
  if (!active_) return;
  active_ = false;
  hideBar_.stop();
  refresh_.stop();
  bar_->hide();
  if (hooks_.live) hooks_.live(caughtUp);
}

bool ArchivePlayback::handleKey(int key) {
  if (!active_) return false;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_AudioRewind:
      seekBy(-kStepSeconds);
      return true;
    case Qt::Key_Right:
    case Qt::Key_AudioForward:
      seekBy(kStepSeconds);
      return true;
    case Qt::Key_PageDown:
      seekBy(-kPageSeconds);
      return true;
    case Qt::Key_PageUp:
      seekBy(kPageSeconds);
      return true;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_Play:
      togglePause(std::nullopt);
      return true;
    case Qt::Key_MediaPlay:
      togglePause(false);
      return true;
    case Qt::Key_MediaPause:
      togglePause(true);
      return true;
    case Qt::Key_Back:
    case Qt::Key_Escape:
    case Qt::Key_End:
      leave(false);
      return true;
    default:
      return false;
  }
}

void ArchivePlayback::seekBy(double seconds) {
  VideoEngine* engine = hooks_.engine();
  if (!engine) return;
  const bool settling = seekAge_.isValid() && seekAge_.elapsed() < kSeekSettleMs;
  const double from = settling ? seekTarget_ : engine->playbackPosition();
  double length = engine->playbackLength();
  if (length <= 0) length = static_cast<double>(programme_.stop - programme_.start);
  // A seek to the very end ends the programme, and the next one follows.
  const double target = std::clamp(from + seconds, 0.0, std::max(0.0, length));
  if (!engine->seek(target)) return;
  seekTarget_ = target;
  seekAge_.start();
  bar_->setPosition(target, length);
  showBar();
}

void ArchivePlayback::togglePause(std::optional<bool> pause) {
  VideoEngine* engine = hooks_.engine();
  if (!engine) return;
  const bool paused = pause.value_or(!engine->paused());
  if (engine->setPaused(paused)) bar_->setPaused(paused);
  showBar();
}

void ArchivePlayback::showBar() {
  refreshBar();
  bar_->show();
  bar_->raise();
  hideBar_.start(kBarShownMs);
  if (!refresh_.isActive()) refresh_.start();
}

void ArchivePlayback::refreshBar() {
  VideoEngine* engine = hooks_.engine();
  if (!engine) return;
  double length = engine->playbackLength();
  if (length <= 0) length = static_cast<double>(programme_.stop - programme_.start);
  const bool settling = seekAge_.isValid() && seekAge_.elapsed() < kSeekSettleMs;
  bar_->setPosition(settling ? seekTarget_ : engine->playbackPosition(), length);
  bar_->setPaused(engine->paused());
}

}  // namespace velmaro
