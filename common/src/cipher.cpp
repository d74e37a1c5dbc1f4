/*
 * Holds one key and IV and forwards enciphering, deciphering and raw decryption to the crypto
 * functions, so callers never pass the key.
 */
#include "velmaro/cipher.h"

#include <utility>

#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro {

// Takes the settings' key and IV as they stand; a wrong length shows only later, as empty results.
Cipher::Cipher(const Settings& settings) : Cipher(settings.cipherKey, settings.cipherIv) {}

Cipher::Cipher(std::string key, std::string iv) : key_(std::move(key)), iv_(std::move(iv)) {}

std::string Cipher::encode(std::string_view text) const {
  return crypto::aesEncode(text, key_, iv_);
}

std::string Cipher::decode(std::string_view base64) const {
  return crypto::aesDecode(base64, key_, iv_);
}

bool Cipher::decrypt(std::string_view cipher, std::string& out) const {
  return crypto::aesCbcDecrypt(cipher, key_, iv_, out);
}

}  // namespace velmaro
