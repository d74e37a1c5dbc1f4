// Seeking inside a recording: a programme played from a channel's archive.
#include <mpv/client.h>

#include <algorithm>

#include "player/mpv_player.h"

namespace velmaro {

namespace {

double doubleProperty(mpv_handle* mpv, const char* name) {
  double value = 0;
  if (!mpv || mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) < 0) return 0;
  return std::max(0.0, value);
}

}  // namespace

double MpvPlayer::playbackPosition() const {
  return loaded_ ? doubleProperty(cores_[active_].mpv, "time-pos") : 0;
}

double MpvPlayer::playbackLength() const {
  return loaded_ ? doubleProperty(cores_[active_].mpv, "duration") : 0;
}

bool MpvPlayer::seek(double seconds) {
  mpv_handle* mpv = cores_[active_].mpv;
  if (!mpv || !loaded_) return false;
  // Asynchronous: a seek across a slow archive never holds the window's thread.
  const QByteArray target = QByteArray::number(std::max(0.0, seconds), 'f', 3);
  const char* command[] = {"seek", target.constData(), "absolute", nullptr};
  return mpv_command_async(mpv, 0, command) >= 0;
}

}  // namespace velmaro
