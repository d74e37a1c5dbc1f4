#pragma once

#include <string>
#include <string_view>

// Cipher and digest primitives over OpenSSL EVP. None of them throws: every
// failure gives the empty string, which callers treat as "no value".
namespace velmaro::crypto {

std::string base64Encode(std::string_view bytes);
// Standard alphabet with "=" padding; white space and any other deviation fail.
bool base64Decode(std::string_view text, std::string& out);

// AES-128-CBC with PKCS#7 padding. key and iv must each be 16 bytes.
std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
bool aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv,
                   std::string& out);

// Base64(AES-128-CBC(utf8)) under the given key and IV; the player goes
// through a Cipher (velmaro/cipher.h) built from its settings.
std::string aesEncode(std::string_view text, std::string_view key, std::string_view iv);
std::string aesDecode(std::string_view base64, std::string_view key, std::string_view iv);

std::string md5Hex(std::string_view bytes);
std::string md5Encode(std::string_view text);  // same as md5Hex; the name callers know
std::string hmacSha1(std::string_view key, std::string_view message);  // raw 20 bytes

bool isValidUtf8(std::string_view bytes);

// Incremental MD5 for streamed files.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  bool update(std::string_view bytes);
  std::string finishHex();  // "" when any step failed

 private:
  void* ctx_;
  bool ok_;
};

}  // namespace velmaro::crypto
