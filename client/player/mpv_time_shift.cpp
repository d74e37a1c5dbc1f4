// Pause, rewind and back to live inside what mpv's cache holds of a stream.
#include <mpv/client.h>

#include <algorithm>
#include <cstring>

#include "player/mpv_player.h"

namespace velmaro {

namespace {

// Scans the map's members in order and returns the first one named name whose value is a double or
// an int64 (converted to double). A non-map node, or no such member, gives fallback.
double doubleMember(const mpv_node& map, const char* name, double fallback) {
  if (map.format != MPV_FORMAT_NODE_MAP) return fallback;
  for (int i = 0; i < map.u.list->num; ++i) {
    if (std::strcmp(map.u.list->keys[i], name) != 0) continue;
    const mpv_node& value = map.u.list->values[i];
    if (value.format == MPV_FORMAT_DOUBLE) return value.u.double_;
    if (value.format == MPV_FORMAT_INT64) return static_cast<double>(value.u.int64);
  }
  return fallback;
}

// Returns the first member named name, whatever its format, or null when the node is no map or has
// no such member; the pointer lives only as long as the node's contents.
const mpv_node* member(const mpv_node& map, const char* name) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i) {
    if (std::strcmp(map.u.list->keys[i], name) == 0) return &map.u.list->values[i];
  }
  return nullptr;
}

}  // namespace

// Known only when time-pos and the cache state both read and a seekable range lies within 0.5 s of
// the position; if several ranges match, the last one wins. End is raised to the position, so
// position never lies past end.
MpvPlayer::Held MpvPlayer::held() const {
  Held held;
  mpv_handle* mpv = cores_[active_].mpv;
  if (!mpv || !loaded_) return held;
  if (mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &held.position) < 0) return held;
  mpv_node state{};
  if (mpv_get_property(mpv, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return held;
  // The range that holds the picture: the cache may keep older pieces that
  // can no longer be joined to it.
  if (const mpv_node* ranges = member(state, "seekable-ranges");
      ranges && ranges->format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < ranges->u.list->num; ++i) {
      const mpv_node& range = ranges->u.list->values[i];
      const double start = doubleMember(range, "start", 0);
      const double end = doubleMember(range, "end", 0);
      // Example: position 100.3 and range 0..100 match, since 100.3 ≤ 100.5, giving start 0 and
      // end 100.3.
      if (held.position >= start - 0.5 && held.position <= end + 0.5) {
        held.start = start;
        held.end = std::max(end, held.position);
        held.known = true;
      }
    }
  }
  // Reached only after the node was filled, so its contents are freed exactly once; the early
  // returns above have nothing allocated to free.
  mpv_free_node_contents(&state);
  return held;
}

// Fired asynchronously, as in seek(), so the window's thread never waits; the command's result is
// not looked at.
void MpvPlayer::seekTo(double position) {
  mpv_handle* mpv = cores_[active_].mpv;
  const QByteArray target = QByteArray::number(position, 'f', 3);
  const char* seek[] = {"seek", target.constData(), "absolute", nullptr};
  mpv_command_async(mpv, 0, seek);
}

bool MpvPlayer::setPaused(bool paused) {
  mpv_handle* mpv = cores_[active_].mpv;
  if (!mpv || !loaded_) return false;
  if (paused) {
    // The lag is taken before the pause takes effect, so it measures the distance while the stream
    // still plays live.
    const Held now = held();
    if (now.known) markShiftStart(now);
  }
  int flag = paused ? 1 : 0;
  if (mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &flag) < 0) return false;
  if (paused) shifted_ = true;
  return true;
}

bool MpvPlayer::paused() const {
  mpv_handle* mpv = cores_[active_].mpv;
  int flag = 0;
  if (mpv && loaded_) mpv_get_property(mpv, "pause", MPV_FORMAT_FLAG, &flag);
  return flag != 0;
}

// markShiftStart sets liveLag_ before it is read. Example: start 0, end 60, position 55 gives a
// lag of 5 and live at 55; shiftBy(-10) seeks to 45, and shiftBy(+20) from 45 is clamped to 55.
bool MpvPlayer::shiftBy(double seconds) {
  const Held now = held();
  if (!now.known) return false;
  markShiftStart(now);
  const double live = std::max(now.start, now.end - *liveLag_);
  seekTo(std::clamp(now.position + seconds, now.start, live));
  return true;
}

// Seeks only when more than lag + 0.5 s behind. Example: lag 5, end 60, position 50: 10 > 5.5, so
// it seeks to 55. The lag is then dropped, so the next pause measures it afresh.
void MpvPlayer::goLive() {
  const Held now = held();
  if (now.known && liveLag_ && now.end - now.position > *liveLag_ + 0.5)
    seekTo(now.end - *liveLag_);
  setPaused(false);
  liveLag_.reset();
}

double MpvPlayer::secondsBehind() const {
  const Held now = held();
  if (!now.known || !liveLag_) return 0;
  // Example: end 60, position 45, lag 5 gives 10 seconds behind.
  return std::max(0.0, now.end - now.position - *liveLag_);
}

double MpvPlayer::secondsHeldBefore() const {
  const Held now = held();
  return now.known ? std::max(0.0, now.position - now.start) : 0.0;
}

void MpvPlayer::markShiftStart(const Held& now) {
  // A live stream plays a few segments behind the newest one read: that
  // distance is what "live" means for this stream.
  if (!liveLag_) liveLag_ = std::max(0.0, now.end - now.position);
  shifted_ = true;
}

}  // namespace velmaro
