#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmaro {

// The text nlohmann::json::dump() gives, byte for byte, written without the
// library's serializer: that one checks every byte of every string as UTF-8
// and writes through an output adapter, and it was a fifth of the work of a
// busy server's answer. Strings that hold anything but plain printable ASCII
// still go through the library, so they are escaped, and refused when they
// are not UTF-8 (a json::type_error), exactly as before.
void appendJsonText(std::string& out, const nlohmann::json& value);
std::string jsonText(const nlohmann::json& value);
void appendJsonString(std::string& out, std::string_view text);

}  // namespace velmaro
