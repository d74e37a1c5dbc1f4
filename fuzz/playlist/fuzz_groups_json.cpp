// Any bytes as a stored groups JSON: on valid UTF-8 our reader must accept
// exactly what QJsonDocument plus ChannelList::fromJson accept, and read the
// same records; invalid UTF-8 it refuses (Qt lets some through after a
// backslash, our writer never produces it). Texts with a U+FEFF inside are
// left out of the comparison: Qt drops it at the start of a string without
// escapes, we keep it.
#include <cstddef>
#include <cstdint>

#include "fuzz_records.h"
#include "model/groups_json.h"
#include "velmaro/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmaro;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto ours = readGroupsJson(json);
  if (!crypto::isValidUtf8(json)) {
    if (ours) fuzz::fail("accepted invalid UTF-8");
    return 0;
  }
  // Qt drops U+FEFF at the start of a string without escapes; we keep it.
  if (json.find("\xEF\xBB\xBF", 1) != std::string_view::npos) return 0;
  const auto qt = fuzz::readThroughQt(json);
  if (ours.has_value() != qt.has_value()) {
    fuzz::fail(ours ? "we accept what Qt refuses" : "we refuse what Qt accepts");
  }
  if (ours && fuzz::describe(*ours) != fuzz::describe(*qt)) fuzz::fail("records differ");
  return 0;
}
