#pragma once

#include <string>

namespace velmaro {

// Deployment settings shared by the player and the server. The build's values
// come from CMake; tests swap in their own through ScopedSettings.
struct Settings {
  std::string apiBaseUrl;
  std::string cipherKey;  // 16 bytes
  std::string cipherIv;   // 16 bytes
  std::string clientSalt;
  std::string ossBucketUrl;
  std::string uploadPublicBaseUrl;
  std::string websiteUrl;
  std::string contactEmail;
  std::string versionName;  // "1.2.3+45"

  static Settings fromBuild();
  static const Settings& current();
};

// Replaces the process-wide settings for the lifetime of this object.
class ScopedSettings {
 public:
  explicit ScopedSettings(Settings replacement);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings previous_;
};

}  // namespace velmaro
