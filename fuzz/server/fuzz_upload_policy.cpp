// The bucket's policy reader and object-name rule on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "object_service.h"
#include "velmaro/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  // As sent (Base64 text) and as the JSON a valid Base64 would carry.
  velmaro::parseUploadPolicy(text, why);
  const auto policy = velmaro::parseUploadPolicy(velmaro::crypto::base64Encode(text), why);
  if (policy) {
    for (const auto& c : policy->conditions) {
      if (c.op == "content-length-range" && c.min > c.max) __builtin_trap();
      if (c.op != "content-length-range" && c.values.empty()) __builtin_trap();
    }
  }
  velmaro::parseIso8601(text);
  if (velmaro::isUploadKey(text, "url/") &&
      (text.find("..") != std::string_view::npos || text.find('/', 4) != std::string_view::npos)) {
    __builtin_trap();
  }
  return 0;
}
