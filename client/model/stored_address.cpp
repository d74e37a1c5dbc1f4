/*
 * Writes an address with a backslash before each comma and backslash; needsStoredEscape tells
 * whether it holds either character.
 */
#include <string>
#include <string_view>

#include "model/channel.h"

namespace velmaro {

bool needsStoredEscape(std::string_view address) {
  return address.find_first_of(",\\") != std::string_view::npos;
}

void appendStoredAddress(std::string& out, std::string_view address) {
  for (const char c : address) {
    if (c == ',' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

}  // namespace velmaro
