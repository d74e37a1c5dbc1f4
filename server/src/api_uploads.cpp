// Upload credentials: the short-lived key pair and token the player signs
// its object-store upload with (checked by ObjectService).

#include <sodium.h>

#include <chrono>
#include <ctime>

#include "api_envelope.h"

namespace velmaro {

using api::sha256Hex;
using api::success;
using nlohmann::json;
namespace field = protocol::field;

namespace {

constexpr int64_t kGrantLifetime = 60 * 60;

// Each character comes from libsodium's randombytes_uniform over the 62 letters and digits; sizeof
// minus 1 leaves out the terminating NUL, so the NUL can never be picked.
std::string randomAlnum(size_t n) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(n, '\0');
  for (char& c : out) c = kChars[randombytes_uniform(sizeof(kChars) - 1)];
  return out;
}

}  // namespace

Answer ApiService::stsToken(Call& call) {
  UploadGrant grant;
  grant.accessKeyId = "STS." + randomAlnum(24);
  grant.secret = randomAlnum(40);
  const std::string token = randomAlnum(64);
  // Only the token's SHA-256 hex is stored; the plain token goes to the client in this answer.
  grant.tokenHash = sha256Hex(token);
  grant.userId = call.uid;
  grant.keyPrefix = "url/";
  // The grant expires one hour after the call's own clock, while issuedMs below is read from the
  // system clock in milliseconds.
  grant.expiresAt = call.info.now + kGrantLifetime;
  grant.issuedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  store_.insertGrant(grant, call.info.now);
  json answer = success();
  answer[field::kStsToken] = json{{"AccessKeyId", grant.accessKeyId},
                                  {"AccessKeySecret", grant.secret},
                                  {"SecurityToken", token},
                                  {"Expiration", api::iso8601(grant.expiresAt)}};
  return answer;
}

}  // namespace velmaro
