/*
 * Builds one Settings from the build-time constants on the first call, as a function-local static,
 * and returns that same object to every caller.
 */
#include "velmaro/settings.h"

#include "velmaro/build_settings.h"

namespace velmaro {

const Settings& Settings::fromBuild() {
  static const Settings settings{
      build::kApiBaseUrl, build::kCipherKey,    build::kCipherIv,
      build::kClientSalt, build::kOssBucketUrl, build::kUploadPublicBaseUrl,
      build::kWebsiteUrl, build::kContactEmail, build::kVersionName};
  return settings;
}

}  // namespace velmaro
