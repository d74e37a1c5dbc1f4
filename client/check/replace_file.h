#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmaro {

// Writes bytes to path through a new file beside it that is renamed over
// path once whole and synced, so a kill or a full disk leaves what was at
// path as it was (it may be the very playlist being checked). The new file
// keeps the old one's permissions. An error text when it fails, with the
// half-written file removed.
std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes);

}  // namespace velmaro
