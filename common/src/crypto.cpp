#include "velmaro/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace velmaro::crypto {
namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string hex(const unsigned char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

// Fetched once: through EVP_aes_128_cbc() OpenSSL 3 looks the algorithm up in
// its providers again on every init, which cost a server request more than
// the cipher work on its few blocks.
const EVP_CIPHER* aes128Cbc() {
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return fetched ? fetched : EVP_aes_128_cbc();
}

bool runCipher(bool encrypt, std::string_view in, std::string_view key, std::string_view iv,
               std::string& out) {
  if (key.size() != 16 || iv.size() != 16 || in.size() > static_cast<size_t>(INT_MAX - 32)) {
    return false;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), aes128Cbc(), nullptr, bytes(key), bytes(iv),
                                encrypt ? 1 : 0) != 1) {
    return false;
  }
  out.resize(in.size() + 16);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), dst, &written, bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) != 1) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(written + tail));
  return true;
}

// One table per place in a quartet, each giving the character's six bits
// already shifted into place, or a bit beyond the 24 for a character outside
// the alphabet: a quartet decodes with four loads and three ORs.
constexpr uint32_t kBase64Invalid = uint32_t{1} << 24;
constexpr auto kBase64Bits = [] {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (auto& table : tables) table.fill(kBase64Invalid);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint32_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(alphabet[i]);
    for (int place = 0; place < 4; ++place) tables[place][c] = i << (18 - 6 * place);
  }
  return tables;
}();

}  // namespace

std::string base64Encode(std::string_view in) {
  if (in.empty()) return {};
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; feed it in slices that are a multiple of 3.
  constexpr size_t kSlice = 3 * (1u << 20);
  size_t dst = 0;
  for (size_t pos = 0; pos < in.size(); pos += kSlice) {
    size_t n = std::min(kSlice, in.size() - pos);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + dst, bytes(in) + pos,
                            static_cast<int>(n));
    dst += static_cast<size_t>(w);
  }
  out.resize(dst);
  return out;
}

bool base64Decode(std::string_view in, std::string& out) {
  if (in.size() % 4 != 0) {
    out.clear();
    return false;
  }
  if (in.empty()) {
    out.clear();
    return true;
  }
  // "=" may only end the text, at most twice: the quartet decoder below takes
  // it for zero bits in exactly those places and refuses it anywhere else.
  const size_t padding = in.back() != '=' ? 0 : in[in.size() - 2] == '=' ? 2 : 1;
  const size_t quartets = in.size() / 4;
  // Overwrites what out held instead of clearing it first, which would zero
  // the whole buffer again on the way.
  out.resize(quartets * 3);
  const auto* src = bytes(in);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  uint32_t invalid = 0;
  for (size_t q = 0; q + 1 < quartets; ++q, src += 4, dst += 3) {
    const uint32_t bits = kBase64Bits[0][src[0]] | kBase64Bits[1][src[1]] | kBase64Bits[2][src[2]] |
                          kBase64Bits[3][src[3]];
    invalid |= bits;
    dst[0] = static_cast<unsigned char>(bits >> 16);
    dst[1] = static_cast<unsigned char>(bits >> 8);
    dst[2] = static_cast<unsigned char>(bits);
  }
  const uint32_t bits = kBase64Bits[0][src[0]] | kBase64Bits[1][src[1]] |
                        (padding >= 2 ? 0 : kBase64Bits[2][src[2]]) |
                        (padding >= 1 ? 0 : kBase64Bits[3][src[3]]);
  invalid |= bits;
  dst[0] = static_cast<unsigned char>(bits >> 16);
  dst[1] = static_cast<unsigned char>(bits >> 8);
  dst[2] = static_cast<unsigned char>(bits);
  if (invalid & kBase64Invalid) {
    out.clear();
    return false;
  }
  out.resize(out.size() - padding);
  return true;
}

std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  std::string out;
  runCipher(true, plain, key, iv, out);
  return out;
}

bool aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv,
                   std::string& out) {
  if (cipher.empty() || cipher.size() % 16 != 0) {
    out.clear();
    return false;
  }
  return runCipher(false, cipher, key, iv, out);
}

std::string aesEncode(std::string_view text, std::string_view key, std::string_view iv) {
  if (!isValidUtf8(text)) return {};
  std::string cipher;
  if (!runCipher(true, text, key, iv, cipher)) return {};
  return base64Encode(cipher);
}

std::string aesDecode(std::string_view base64, std::string_view key, std::string_view iv) {
  std::string cipher;
  if (!base64Decode(base64, cipher)) return {};
  std::string plain;
  if (!aesCbcDecrypt(cipher, key, iv, plain) || !isValidUtf8(plain)) return {};
  return plain;
}

std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  return hex(digest, len);
}

std::string md5Encode(std::string_view text) { return md5Hex(text); }

std::string hmacSha1(std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (key.size() > static_cast<size_t>(INT_MAX) ||
      HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), bytes(message), message.size(),
           mac, &len) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(mac), len);
}

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()), ok_(ctx_ != nullptr) {
  if (ok_) ok_ = EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) == 1;
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

bool Md5Stream::update(std::string_view data) {
  if (ok_) ok_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) == 1;
  return ok_;
}

std::string Md5Stream::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &len) != 1) return {};
  ok_ = false;
  return hex(digest, len);
}

}  // namespace velmaro::crypto
