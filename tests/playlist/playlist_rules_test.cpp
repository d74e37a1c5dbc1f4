// Playlists as people really write them: option lines between an entry and
// its address, per-channel headers, "#genre#" headings, "#"-joined
// alternatives, a byte-order mark, and wrapped Base64. Each fixture is
// checked against the parser and against the plainly written rules that the
// fuzzer compares it with.
#include <gtest/gtest.h>

#include <string>

#include "model/playlist_parser.h"
#include "reference_playlist.h"
#include "support/build_cipher.h"
#include "velmaro/crypto.h"

namespace velmaro {
namespace {

// Group name handed to every parse for channels that name no group; each expected JSON below that
// shows "undefined-group" is this text echoed back, so changing it means changing every fixture.
constexpr std::string_view kUndefined = "undefined-group";

// One row of the table: `what` is only a label, `text` is the playlist fed to the parser, and
// `json` is the exact bytes writeGroupsJson must produce.
struct RuleCase {
  const char* what;
  std::string text;
  std::string json;  // the groups JSON; "[]" for no channels
};

// Googletest finds this overload by argument-dependent lookup and uses it to name a failing
// parameter, so a failure shows the case's label rather than a dump of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

// Makes three checks on one text: the status, the JSON bytes, and agreement of
// fuzz::referenceGroupsJson with the same expected string. The status must be Empty exactly when
// the expectation is "[]" and Groups otherwise. A fresh parser with the test cipher is built for
// every call, so no state carries over between cases.
void expectGroupsJson(std::string_view text, const std::string& expected) {
  PlaylistParser parser(test::buildCipher());
  const auto status = parser.parse(text, kUndefined);
  EXPECT_EQ(status,
            expected == "[]" ? PlaylistParser::Status::Empty : PlaylistParser::Status::Groups);
  std::string json;
  // The JSON is written even for an Empty status, so "[]" has to come out of the parser's own
  // empty result.
  parser.writeGroupsJson(json);
  EXPECT_EQ(json, expected);
  // Running the same expectation through the plain rules makes every fixture a check of the
  // fuzzer's reference too; a case only the parser satisfies fails here with the streamed message.
  EXPECT_EQ(fuzz::referenceGroupsJson(text, kUndefined), expected) << "the plain rules disagree";
}

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTable, GivesTheGroupsJsonByteForByte) {
  expectGroupsJson(GetParam().text, GetParam().json);
}

// Worked traces from the rows. In the first row the option line's agent "ExoPlayer2/2.37" replaces
// the attribute's "Old/1", and the values are percent-encoded ("/" to %2F, ":" to %3A) and joined
// after "|" as User-Agent, then Referer. In the second row the last agent option is blank, so
// "Mozilla/5.0 (X11)" stands, and the empty http-referrer gives way to the trimmed referrer. In
// the "#genre#" row the three-field line puts CCTV2 into "News", and ",#genre#" sends Z back to
// the undefined group. In the "#" row, "note" and empty pieces vanish.
INSTANTIATE_TEST_SUITE_P(
    Playlists, RuleTable,
    ::testing::Values(
        RuleCase{
            "option lines stand between entry and address; they name the headers",
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"X\" user-agent=\"Old/1\" group-title=\"体育\",X HD\n"
            "#EXTVLCOPT:http-user-agent=ExoPlayer2/2.37\n"
            "#EXTVLCOPT:http-referrer=https://r.example/\nhttp://a/x.m3u8\n",
            R"([{"name":"体育","channels":[{"name":"X HD","group":"体育","urls":)"
            R"("http://a/x.m3u8|User-Agent=ExoPlayer2%2F2.37&Referer=https%3A%2F%2Fr.example%2F"}]}])"},
        RuleCase{
            "CRLF; last option line with a value wins, any case, trimmed; attribute "
            "referrer after an empty one",
            "#EXTINF:-1 http-referrer=\"\" referrer=\" http://ref/ \",央视一套\r\n"
            "#extvlcopt:HTTP-User-Agent= Old \r\n#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11)\r\n"
            "#EXTVLCOPT:http-user-agent=  \r\n  http://b/1\r\n",
            R"([{"name":"undefined-group","channels":[{"name":"央视一套","group":"undefined-group",)"
            R"("urls":"http://b/1|User-Agent=Mozilla%2F5.0%20%28X11%29&Referer=http%3A%2F%2Fref%2F"}]}])"},
        RuleCase{"http-user-agent before user-agent; a name inside another word is no attribute",
                 "#EXTINF:-1 user-agent=\"second\",http-user-agent=\"first\",A\nhttp://a\n"
                 "#EXTINF:-1 xuser-agent=\"no\" Http-Referer=\"中\",B\nhttp://b\n",
                 R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group",)"
                 R"("urls":"http://a|User-Agent=first"},{"name":"B","group":"undefined-group",)"
                 R"("urls":"http://b|Referer=%E4%B8%AD"}]}])"},
        RuleCase{"an address with its own | suffix is kept as it stands",
                 "#EXTINF:-1 user-agent=\"UA\",A\n#EXTVLCOPT:http-referrer=http://r/\n"
                 "http://a|Referer=http://own/\n",
                 R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group",)"
                 R"("urls":"http://a|Referer=http://own/"}]}])"},
        RuleCase{
            "options before another entry or the end give no channel and do not carry over",
            "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=UA\n#EXTINF:-1,B\nhttp://b\n"
            "#EXTINF:-1,C\n#EXTVLCOPT:http-user-agent=UA",
            R"([{"name":"undefined-group","channels":[{"name":"B","group":"undefined-group","urls":"http://b"}]}])"},
        RuleCase{
            "blank lines after option lines are passed over as the option lines are",
            "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=UA\n\nhttp://a\n#EXTINF:-1,B\n"
            "#EXTGRP:G\n   \nhttp://b\n#EXTINF:-1,C\n#EXTVLCOPT:x\n",
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"http://a|User-Agent=UA"}]},)"
            R"({"name":"G","channels":[{"name":"B","group":"G","urls":"http://b"}]}])"},
        RuleCase{
            "#EXTGRP gives the group only without group-title; a fragment is no option line",
            "#EXTINF:-1,A\n #EXTGRP: 新闻 \nhttp://a/live#t=10\n#EXTINF:-1 group-title=\"G\",B\n"
            "#EXTGRP:Ignored\n#EXTVLCOPT:network-caching=1000\nhttp://b\n",
            R"([{"name":"新闻","channels":[{"name":"A","group":"新闻","urls":"http://a/live#t=10"}]},)"
            R"({"name":"G","channels":[{"name":"B","group":"G","urls":"http://b"}]}])"},
        RuleCase{
            "#genre# headings group the two-field lines below them",
            "A,http://a\n央视频道,#genre#\nCCTV1,http://c/1\nCCTV2,News,http://c/2\n"
            " 卫视 , #genre# \r\n湖南,http://h\r\n,#genre#\nZ,http://z\n空,#genre#\n",
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"http://a"},)"
            R"({"name":"Z","group":"undefined-group","urls":"http://z"}]},)"
            R"({"name":"央视频道","channels":[{"name":"CCTV1","group":"央视频道","urls":"http://c/1"}]},)"
            R"({"name":"News","channels":[{"name":"CCTV2","group":"News","urls":"http://c/2"}]},)"
            R"({"name":"卫视","channels":[{"name":"湖南","group":"卫视","urls":"http://h"}]}])"},
        RuleCase{
            "# before a scheme starts another address; other # stay, empty pieces go",
            "CCTV1,http://a/1.m3u8#http://b/1.m3u8\nF,G,http://f/p.html#section#rtmp://g/x##https:/"
            "/h/y\n"
            "N,note#http://n/1\nE,#http://e/1#x-y.z+1://e/2\n",
            R"([{"name":"undefined-group","channels":[{"name":"CCTV1","group":"undefined-group",)"
            R"("urls":"http://a/1.m3u8,http://b/1.m3u8"},{"name":"N","group":"undefined-group",)"
            R"("urls":"http://n/1"},{"name":"E","group":"undefined-group","urls":"http://e/1,x-y.z+1://e/2"}]},)"
            R"({"name":"G","channels":[{"name":"F","group":"G",)"
            R"("urls":"http://f/p.html#section,rtmp://g/x#,https://h/y"}]}])"},
        RuleCase{
            "a leading byte-order mark is dropped",
            "\xEF\xBB\xBF"
            "A,http://a\n",
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"http://a"}]}])"}));

// Base64 wrapped as tools write it, with a final line break, around a text
// that starts with a byte-order mark.
TEST(PlaylistRules, WrappedBase64WithAFinalLineBreakDeciphers) {
  // The plain text starts with the three UTF-8 byte-order-mark bytes, which is why the deciphered
  // text below is compared with plain.substr(3).
  const std::string plain =
      "\xEF\xBB\xBF"
      "央视频道,#genre#\nCCTV1,http://a/1#http://b/1\n";
  const std::string cipher = test::buildCipher().encode(plain);
  // The cipher must be longer than 76 characters, or the 64- and 76-column wrappings below would
  // give a single line and test no wrapping.
  ASSERT_GT(cipher.size(), 76u);
  const std::string expected =
      R"([{"name":"央视频道","channels":[{"name":"CCTV1","group":"央视频道","urls":"http://a/1,http://b/1"}]}])";
  // Three wrappings: 64 columns with LF, 76 with CRLF, and 1000 columns. Each piece, including the
  // last, is followed by the line end, which gives the final line break named by the test.
  for (const auto& [columns, lineEnd] :
       {std::pair<size_t, std::string>{64, "\n"}, {76, "\r\n"}, {1000, "\n"}}) {
    // The enciphered body follows the "#xm3ux#," marker on the second line, so the parser has to
    // pass over the first line before it finds the marker.
    std::string text = "header\n#xm3ux#,";
    for (size_t at = 0; at < cipher.size(); at += columns)
      text += cipher.substr(at, columns) + lineEnd;
    expectGroupsJson(text, expected);
    // A second parser is needed because the one in expectGroupsJson is local to that call; this
    // one exposes parsedText, the deciphered text without its byte-order mark.
    PlaylistParser parser(test::buildCipher());
    ASSERT_EQ(parser.parse(text, kUndefined), PlaylistParser::Status::Groups);
    EXPECT_EQ(parser.parsedText(), plain.substr(3));
  }
  // A marker followed only by spaces deciphers to nothing, and both the parser and the plain rules
  // must report it as Empty with "[]".
  expectGroupsJson("#xm3ux#,  \n", "[]");
}

}  // namespace
}  // namespace velmaro
