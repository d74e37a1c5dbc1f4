#pragma once

#include <QStringList>
#include <memory>

#include "context/app_context.h"
#include "player/mpv_player.h"
#include "player/video_engine.h"

namespace velmaro::test {

// The real mpv for every player screen; by default without a sound device,
// which the test machines lack.
inline VideoEngineFactory mpvEngines(MpvPlayer::Options options = {{QStringLiteral("ao=null")}}) {
  return [options = std::move(options)](QWidget* parent) -> std::unique_ptr<VideoEngine> {
    return std::make_unique<MpvPlayer>(options, parent);
  };
}

// Engines that play nothing, for screens whose picture a test does not look
// at; the test raises the engine's notifications itself.
inline VideoEngineFactory nullEngines() {
  return [](QWidget* parent) -> std::unique_ptr<VideoEngine> {
    return std::make_unique<NullVideoEngine>(parent);
  };
}

}  // namespace velmaro::test
