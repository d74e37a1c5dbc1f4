/*
 * Builds and checks request signatures. The plain text is the client salt, the uid and the
 * timestamp joined with no separator, enciphered with the AES key and IV. Checking deciphers a
 * signature and compares it with the same join.
 */
#include "velmaro/request_sign.h"

#include <openssl/crypto.h>

#include <chrono>

#include "velmaro/crypto.h"

namespace velmaro::signing {

std::string timestampText(int64_t millisecondsSinceEpoch) {
  // Keeps the first ten digits, which for a thirteen-digit millisecond count are the whole
  // seconds.
  return std::to_string(millisecondsSinceEpoch).substr(0, 10);
}

std::string currentTimestamp() {
  using namespace std::chrono;
  return timestampText(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string sign(std::string_view uid, std::string_view timestamp, std::string_view clientSalt,
                 std::string_view key, std::string_view iv) {
  std::string plain;
  plain.reserve(clientSalt.size() + uid.size() + timestamp.size());
  plain.append(clientSalt).append(uid).append(timestamp);
  return crypto::aesEncode(plain, key, iv);
}

std::string sign(std::string_view uid, std::string_view timestamp, std::string_view clientSalt,
                 const Cipher& cipher) {
  return sign(uid, timestamp, clientSalt, cipher.key(), cipher.iv());
}

bool signatureMatches(std::string_view signature, std::string_view uid, std::string_view timestamp,
                      std::string_view clientSalt, std::string_view key, std::string_view iv) {
  if (signature.empty()) return false;
  const std::string plain = crypto::aesDecode(signature, key, iv);
  // Returning on a length mismatch also keeps the byte comparison below inside both strings;
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (plain.size() != clientSalt.size() + uid.size() + timestamp.size()) return false;
  std::string expected;
  expected.reserve(plain.size());
  expected.append(clientSalt).append(uid).append(timestamp);
  return CRYPTO_memcmp(plain.data(), expected.data(), plain.size()) == 0;
}

}  // namespace velmaro::signing
