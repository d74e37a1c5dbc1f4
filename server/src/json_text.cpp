/*
 * Turns an nlohmann::json value into the same compact text dump() gives, by walking it recursively
 * and appending to one string. Strings of plain printable ASCII are copied between quotes
 * directly. Every other string, and each float, binary or discarded value, is handed to the
 * library.
 */
#include "json_text.h"

#include <charconv>

namespace velmaro {
namespace {

// True only for bytes 0x20 to 0x7e other than quote and backslash, which dump() writes unescaped.
// An empty view is true and becomes "".
bool plainAscii(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

template <class Number>
void appendNumber(std::string& out, Number n) {
  // 24 bytes hold any 64-bit integer (at most 20 digits plus a minus sign), so to_chars cannot run
  // out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), n).ptr;
  out.append(digits, end);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  if (!plainAscii(text)) {
    // The library escapes the string and checks it as UTF-8; its type_error goes on to the caller.
    out += nlohmann::json(std::string(text)).dump();
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

void appendJsonText(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += value.get_ref<const nlohmann::json::boolean_t&>() ? "true" : "false";
      return;
    case Type::number_integer:
      appendNumber(out, value.get_ref<const nlohmann::json::number_integer_t&>());
      return;
    case Type::number_unsigned:
      appendNumber(out, value.get_ref<const nlohmann::json::number_unsigned_t&>());
      return;
    case Type::string:
      appendJsonString(out, value.get_ref<const nlohmann::json::string_t&>());
      return;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonText(out, item);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      // Keys come out in object_t's own iteration order, which is the order dump() walks them.
      for (const auto& [key, item] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, key);
        out.push_back(':');
        appendJsonText(out, item);
      }
      out.push_back('}');
      return;
    }
    case Type::number_float:
    case Type::binary:
    case Type::discarded:
      // Not in any answer; the library's own form for them.
      out += value.dump();
      return;
  }
}

std::string jsonText(const nlohmann::json& value) {
  std::string out;
  // 256 is only a starting size; longer answers grow the string as usual.
  out.reserve(256);
  appendJsonText(out, value);
  return out;
}

}  // namespace velmaro
