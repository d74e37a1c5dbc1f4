#pragma once

#include <string>
#include <string_view>

// The object store's browser form upload: the fixed policy the client signs and
// the signature the bucket checks.
namespace velmaro::upload {

// Character for character what the client sends, Base64-encoded, as `policy`.
inline constexpr std::string_view kPolicyJson =
    R"({"expiration": "2069-05-22T03:15:00.000Z","conditions": [["content-length-range", 0, 1048576000]]})";

std::string policyBase64();

// Base64(HMAC-SHA1(secret, policy text)), the policy text being the Base64 form.
std::string signature(std::string_view secret, std::string_view policyBase64Text);

}  // namespace velmaro::upload
