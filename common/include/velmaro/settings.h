#pragma once

#include <string>

namespace velmaro {

// Deployment settings shared by the player and the server. The build's values
// come from CMake; the player's code reads the copy its AppContext holds, which
// tests build with their own values.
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

  // The build's values; a test copies them and changes the copy.
  static const Settings& fromBuild();
};

}  // namespace velmaro
