/*
 * Gives the upload policy in base64 and its signature: the HMAC-SHA1 of that base64 text under the
 * secret, base64-encoded, or empty when the digest is empty.
 */
#include "velmaro/upload_policy.h"

#include "velmaro/crypto.h"

namespace velmaro::upload {

std::string policyBase64() { return crypto::base64Encode(kPolicyJson); }

std::string signature(std::string_view secret, std::string_view policyBase64Text) {
  const std::string mac = crypto::hmacSha1(secret, policyBase64Text);
  if (mac.empty()) return {};
  return crypto::base64Encode(mac);
}

}  // namespace velmaro::upload
