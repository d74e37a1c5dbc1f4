/*
 * Checks that jsonText and appendJsonString match nlohmann::json's own writing. For each value in
 * a list of scalars, integer extremes, escaped and control characters, non-ASCII text and nested
 * containers, the output must be byte for byte what dump gives. For text that is not valid UTF-8,
 * all three must throw json::type_error.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace velmaro::test {
namespace {

using nlohmann::json;

// The answers go out as this text; a client that compares it with what the
// library writes, or a test that does, must see the same bytes.
TEST(JsonText, WritesWhatTheLibraryWrites) {
  // The int64 minimum and the uint64 maximum cover the signed and unsigned extremes, and the
  // control-character string covers both short escapes and escapes written as code points.
  const json cases[] = {
      json(nullptr),
      json(true),
      json(false),
      json(0),
      json(-42),
      json(std::numeric_limits<int64_t>::min()),
      json(std::numeric_limits<uint64_t>::max()),
      json(1.5),
      json(""),
      json("plain text: /path?a=1&b=2"),
      json("quote \" and backslash \\"),
      json("controls \n\t\r\b\f \x01 \x1f and delete \x7f"),
      json("中文 name, émoji 😀"),
      json::array(),
      json::object(),
      json{{"succeed", 1},
           {"error_desc", ""},
           {"my_channel_lists",
            json::array({json{{"id", "1"}, {"name", "Sport \"HD\""}, {"share_code", 123456}},
                         json{{"id", "2"}, {"content", "#EXTM3U\n#EXTINF:-1,Ü\nhttp://x/1"}}})},
           {"nested", json{{"a", json::array({1, -2, nullptr, false, json::object()})}}}},
  };
  for (const json& value : cases) {
    EXPECT_EQ(jsonText(value), value.dump()) << value.dump();
  }
}

TEST(JsonText, RefusesTextThatIsNotUtf8AsTheLibraryDoes) {
  // Three byte strings that are not valid UTF-8, each placed inside an object so the error comes
  // from writing a nested string.
  for (const std::string& bad :
       {std::string("\xff"), std::string("ab\xc3"), std::string("\xed\xa0\x80")}) {
    const json value{{"name", bad}};
    EXPECT_THROW(value.dump(), json::type_error);
    EXPECT_THROW(jsonText(value), json::type_error);
    std::string out;
    EXPECT_THROW(appendJsonString(out, bad), json::type_error);
  }
}

}  // namespace
}  // namespace velmaro::test
