#include "velmaro/settings.h"

#include "velmaro/build_settings.h"

namespace velmaro {
namespace {
Settings& mutableCurrent() {
  static Settings settings = Settings::fromBuild();
  return settings;
}
}  // namespace

Settings Settings::fromBuild() {
  return Settings{build::kApiBaseUrl, build::kCipherKey,    build::kCipherIv,
                  build::kClientSalt, build::kOssBucketUrl, build::kUploadPublicBaseUrl,
                  build::kWebsiteUrl, build::kContactEmail, build::kVersionName};
}

const Settings& Settings::current() { return mutableCurrent(); }

ScopedSettings::ScopedSettings(Settings replacement) : previous_(mutableCurrent()) {
  mutableCurrent() = std::move(replacement);
}

ScopedSettings::~ScopedSettings() { mutableCurrent() = std::move(previous_); }

}  // namespace velmaro
