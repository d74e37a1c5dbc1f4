#pragma once

#include <string>
#include <string_view>

namespace velmaro {

struct Settings;

// The cipher of stored values, enciphered playlists and call signatures:
// AES-128-CBC under one key and IV, written as Base64. A value built from
// the deployment settings and handed to whoever enciphers or deciphers, so
// that nothing falls back on the build's own key by accident.
class Cipher {
 public:
  explicit Cipher(const Settings& settings);
  Cipher(std::string key, std::string iv);

  // Base64 of the text enciphered; "" when text is not UTF-8 or the key or IV
  // is not 16 bytes.
  std::string encode(std::string_view text) const;
  // What encode() enciphered; "" when base64 does not decipher to UTF-8.
  std::string decode(std::string_view base64) const;
  // Deciphers raw cipher bytes into out, which keeps its capacity: for
  // callers that decode the Base64 themselves into buffers they reuse.
  bool decrypt(std::string_view cipher, std::string& out) const;

  const std::string& key() const { return key_; }
  const std::string& iv() const { return iv_; }

 private:
  std::string key_;
  std::string iv_;
};

}  // namespace velmaro
