/*
 * createVideoEngine builds through a supplied factory, or else an MpvPlayer with default options.
 * NullVideoEngine shows a black widget and records each open. It tracks pause and a time shift
 * capped at kHeldSeconds, and a caller can fire its listener callbacks by hand. After release it
 * ignores open, pause and shift and has no listener left.
 */
#include "player/video_engine.h"

#include <algorithm>

#include "context/app_context.h"
#include "player/mpv_player.h"

namespace velmaro {

std::unique_ptr<VideoEngine> createVideoEngine(const VideoEngineFactory& factory, QWidget* parent) {
  if (factory) return factory(parent);
  return std::make_unique<MpvPlayer>(MpvPlayer::Options{}, parent);
}

NullVideoEngine::NullVideoEngine(QWidget* parent) : view_(new QWidget(parent)) {
  view_->setAutoFillBackground(true);
  view_->setStyleSheet(QStringLiteral("background: black;"));
}

NullVideoEngine::~NullVideoEngine() = default;

void NullVideoEngine::setListener(Listener listener) { listener_ = std::move(listener); }

void NullVideoEngine::open(const QString& url, const HttpHeaders& headers) {
  if (released_) return;
  // Each open is recorded, duplicates included, and restarts live and unpaused.
  opened_.append({url, headers});
  paused_ = false;
  behind_ = 0;
}

void NullVideoEngine::release() {
  released_ = true;
  // With the listener cleared, every raise* call afterwards does nothing.
  listener_ = {};
}

bool NullVideoEngine::setPaused(bool paused) {
  if (released_) return false;
  paused_ = paused;
  return true;
}

bool NullVideoEngine::shiftBy(double seconds) {
  if (released_) return false;
  // A negative shift moves further behind. Example: -10 from 0 gives 10. The result stays between
  // 0 and kHeldSeconds.
  behind_ = std::clamp(behind_ - seconds, 0.0, kHeldSeconds);
  return true;
}

void NullVideoEngine::goLive() {
  // Unlike open, pause and shift, going live still acts after release.
  paused_ = false;
  behind_ = 0;
}

void NullVideoEngine::raiseError(const QString& text) {
  if (listener_.error) listener_.error(text);
}

void NullVideoEngine::raisePlaying(bool playing) {
  if (listener_.playing) listener_.playing(playing);
}

void NullVideoEngine::raiseCompleted(bool completed) {
  if (listener_.completed) listener_.completed(completed);
}

}  // namespace velmaro
