/*
 * Tests PlaylistParser, which turns M3U text, comma-separated text lists and a marker-delimited
 * enciphered block into groups of channels and writes them as compact JSON. A parameterised table
 * parses each text and compares the writer's bytes exactly; a status other than Groups must leave
 * "[]" and zero groups. The other tests cover: deciphering with the cipher from test::buildCipher;
 * the marker at many offsets in long texts; agreement with Qt's JSON reader and readGroupsJson;
 * reuse of one parser; commas and backslashes inside addresses; and normaliseUtf8 on GB18030 and
 * invalid UTF-8.
 */
#include "model/playlist_parser.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "model/groups_json.h"
#include "model/stream_address.h"
#include "records_text.h"
#include "support/build_cipher.h"
#include "velmaro/crypto.h"

namespace velmaro {
namespace {

// The group given to channels that have no group-title, #EXTGRP or group field; it appears
// verbatim in the expected JSON.
constexpr std::string_view kUndefined = "undefined-group";

struct ParseCase {
  const char* what;
  std::string text;
  PlaylistParser::Status status;
  std::string json;  // expected groups JSON when status is Groups
};

// Lets gtest label a failing parameter by its description instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheGroupsJsonByteForByte) {
  const ParseCase& c = GetParam();
  PlaylistParser parser(test::buildCipher());
  // Asserted so that a wrong status stops the case before the JSON is compared against the wrong
  // expectation.
  ASSERT_EQ(parser.parse(c.text, kUndefined), c.status) << c.what;
  std::string json;
  parser.writeGroupsJson(json);
  if (c.status == PlaylistParser::Status::Groups) {
    EXPECT_EQ(json, c.json) << c.what;
  } else {
    // The writer is still called after an Empty or Failed run and must give an empty array, not
    // groups left from parsing.
    EXPECT_EQ(json, "[]") << c.what;
    EXPECT_EQ(parser.groupCount(), 0u) << c.what;
  }
}

using S = PlaylistParser::Status;

// The rows show these rules. A name is cut at the first '#', then '(', then '[', and trimmed of
// ASCII and Unicode white space; an entry whose name ends up empty is dropped. A repeated name
// merges its addresses into the first channel and keeps that channel's group, while a later
// group-title still adds an empty group. A final #EXTINF with no address fails the run. Any
// "#EXTINF" switches the whole text to M3U. Text lines need two or three fields and "://" in the
// address.
INSTANTIATE_TEST_SUITE_P(
    Playlists, ParseTable,
    ::testing::Values(
        ParseCase{
            "name cut at ( and [, group title",
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"c1\" group-title=\"News\",CCTV-1 (HD) "
            "[1080p]\nhttp://a/1\n",
            S::Groups,
            R"([{"name":"News","channels":[{"name":"CCTV-1","group":"News","urls":"http://a/1"}]}])"},
        ParseCase{
            "same name merges, keeps its first group, later group stays empty",
            "#EXTINF:-1,A\nx\n#EXTINF:-1 group-title=\"G2\",A\ny\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"x,y"}]},)"
            R"({"name":"G2","channels":[]}])"},
        ParseCase{
            "groups and channels in first-seen order",
            "#EXTINF:-1 group-title=\"B\",X\n1\n#EXTINF:-1 group-title=\"A\",Y\n2\n"
            "#EXTINF:-1 group-title=\"B\",Z\n3\n#EXTINF:-1 group-title=\"A\",X\n4\n",
            S::Groups,
            R"([{"name":"B","channels":[{"name":"X","group":"B","urls":"1,4"},{"name":"Z","group":"B","urls":"3"}]},)"
            R"({"name":"A","channels":[{"name":"Y","group":"A","urls":"2"}]}])"},
        ParseCase{"no comma: the whole line is the name, the cut at # empties it",
                  "#EXTINF:-1 tvg-name=\"A\"\nhttp://a\n", S::Empty, ""},
        ParseCase{
            "blank lines before the address are passed over",
            "#EXTINF:-1,A\n\nhttp://a\n#EXTINF:-1,B\n  \t \r\n\u3000\nhttp://b\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"http://a"},)"
            R"({"name":"B","group":"undefined-group","urls":"http://b"}]}])"},
        ParseCase{
            "blank lines between option lines and the address",
            "#EXTINF:-1,A\n\n#EXTVLCOPT:http-user-agent=X\n\n#EXTGRP:G\n\nhttp://a\n", S::Groups,
            R"([{"name":"G","channels":[{"name":"A","group":"G","urls":"http://a|User-Agent=X"}]}])"},
        ParseCase{"only blank lines up to the end: no address, no failure", "#EXTINF:-1,A\n\n  \n",
                  S::Empty, ""},
        ParseCase{
            "a comma inside an address is escaped in the joined addresses",
            "#EXTINF:-1,A\nhttp://a/x|User-Agent=Mozilla/5.0 (KHTML, like Gecko)\n"
            "#EXTINF:-1,A\nhttp://b/1,2\\\n#EXTINF:-1 user-agent=\"U, V\",A\nhttp://c,d\n",
            S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":)"
            R"("http://a/x|User-Agent=Mozilla/5.0 (KHTML\\, like Gecko),http://b/1\\,2\\\\,)"
            R"(http://c\\,d|User-Agent=U%2C%20V"}]}])"},
        ParseCase{
            "a backslash in a text-form address is escaped in the joined addresses",
            "A,http://a\\b\nA,http://c\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":)"
            R"("http://a\\\\b,http://c"}]}])"},
        ParseCase{"last line is #EXTINF: the run fails", "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B",
                  S::Failed, ""},
        ParseCase{
            "an entry followed by another entry has no address; the other one is read",
            "#EXTINF:-1,A\n#EXTINF:-1,B\nhttp://b\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"B","group":"undefined-group","urls":"http://b"}]}])"},
        ParseCase{
            "text form with two and three fields", "CCTV-1,http://a\nCCTV-2,News,http://b\n",
            S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"CCTV-1","group":"undefined-group","urls":"http://a"}]},)"
            R"({"name":"News","channels":[{"name":"CCTV-2","group":"News","urls":"http://b"}]}])"},
        ParseCase{
            "text form ignores four fields and addresses without ://",
            "A,x,y,http://a\nB,www.b.tv\nC,rtmp://c", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"C","group":"undefined-group","urls":"rtmp://c"}]}])"},
        ParseCase{
            "text form keeps spaces around the commas", " A , G ,  http://a ", S::Groups,
            R"([{"name":" G ","channels":[{"name":" A ","group":" G ","urls":"  http://a "}]}])"},
        ParseCase{
            "CRLF line ends leave no carriage return in an address",
            "A,http://a\r\nB,G,http://b\r\nA,http://c\r\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"A","group":"undefined-group","urls":"http://a,http://c"}]},)"
            R"({"name":"G","channels":[{"name":"B","group":"G","urls":"http://b"}]}])"},
        ParseCase{
            "CRLF in M3U: group title without closing quote ends before the CR",
            "#EXTINF:-1 group-title=\"Open,A\r\nhttp://a\r\n", S::Groups,
            R"([{"name":"Open,A","channels":[{"name":"A","group":"Open,A","urls":"http://a"}]}])"},
        ParseCase{"#EXTINF anywhere selects M3U only; text lines are ignored",
                  "A,http://a\n# see #EXTINF below\n", S::Empty, ""},
        ParseCase{"empty group title", "#EXTINF:-1 group-title=\"\",A\nhttp://a\n", S::Groups,
                  R"([{"name":"","channels":[{"name":"A","group":"","urls":"http://a"}]}])"},
        ParseCase{
            "cut at the first # then ( then [",
            "#EXTINF:-1,Name[x]#1 (y)\nhttp://a\n#EXTINF:-1, (HD) Lost\nhttp://b\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"Name","group":"undefined-group","urls":"http://a"}]}])"},
        ParseCase{
            "Unicode white space is trimmed like ASCII",
            "#EXTINF:-1,\u3000\u00a0Name\u2003\nhttp://a\u3000\n", S::Groups,
            R"([{"name":"undefined-group","channels":[{"name":"Name","group":"undefined-group","urls":"http://a"}]}])"},
        ParseCase{"quotes, backslashes and control characters escaped; Chinese as is",
                  "#EXTINF:-1 group-title=\"央视\\1\",A\"B\tC\\D\nhttp://a/\x01\x1f?q=\"x\"\n",
                  S::Groups,
                  "[{\"name\":\"央视\\\\1\",\"channels\":[{\"name\":\"A\\\"B\\tC\\\\D\",\"group\":"
                  "\"央视\\\\1\",\"urls\":\"http://a/\\u0001\\u001f?q=\\\"x\\\"\"}]}]"},
        ParseCase{"nothing at all", "", S::Empty, ""},
        ParseCase{"enciphered block that does not decipher", "head\n#xm3ux#,bm90IGEgY2lwaGVy",
                  S::Empty, ""}));

TEST(PlaylistParser, EncipheredPlaylistRoundTrips) {
  const std::string m3u =
      "#EXTM3U\n#EXTINF:-1 group-title=\"体育\",CCTV-5 (HD)\nhttp://s/5\n"
      "#EXTINF:-1 group-title=\"体育\",CCTV-5\nhttp://t/5\n";
  // The same cipher type enciphers the reference text; an empty result would make the loop below
  // meaningless.
  const std::string cipher = test::buildCipher().encode(m3u);
  ASSERT_FALSE(cipher.empty());
  // Parsing the plain text gives the reference JSON every wrapped form must reproduce.
  PlaylistParser plain(test::buildCipher());
  ASSERT_EQ(plain.parse(m3u, kUndefined), S::Groups);
  std::string expected;
  plain.writeGroupsJson(expected);

  // The block runs to the next separator or the end; what is before the first is ignored.
  for (const std::string& wrapped :
       {"any header text\n#xm3ux#," + cipher, "#xm3ux#," + cipher + "#xm3ux#,trailer"}) {
    PlaylistParser parser(test::buildCipher());
    ASSERT_EQ(parser.parse(wrapped, kUndefined), S::Groups) << wrapped;
    // parsedText returns the deciphered M3U, so the block decodes to exactly the original text.
    EXPECT_TRUE(parser.wasEnciphered());
    EXPECT_EQ(parser.parsedText(), m3u);
    std::string json;
    parser.writeGroupsJson(json);
    EXPECT_EQ(json, expected);
    // "CCTV-5 (HD)" is cut at '(' to "CCTV-5", so both entries merge into one channel with two
    // addresses.
    EXPECT_EQ(
        json,
        R"([{"name":"体育","channels":[{"name":"CCTV-5","group":"体育","urls":"http://s/5,http://t/5"}]}])");
  }
}

// The marker counts wherever it stands, also deep inside a long M3U text that
// has been parsed up to there, on an entry line or an address line.
TEST(PlaylistParser, EncipheredMarkerFarIntoAnM3uTextStillDeciphers) {
  const std::string hidden = "#EXTINF:-1 group-title=\"H\",Hidden\nhttp://h/1\n";
  const std::string cipher = test::buildCipher().encode(hidden);
  ASSERT_FALSE(cipher.empty());
  const std::string expected =
      R"([{"name":"H","channels":[{"name":"Hidden","group":"H","urls":"http://h/1"}]}])";
  const std::string entry = "#EXTINF:-1 group-title=\"Visible\",Some Channel\nhttp://v/1\n";
  PlaylistParser parser(test::buildCipher());  // reused: every run starts afresh
  for (const size_t markerAt :
       {size_t{40}, size_t{65533}, size_t{65536}, size_t{131067}, size_t{131072}, size_t{300001}}) {
    std::string text = "#EXTM3U\n";
    while (text.size() + entry.size() < markerAt) text += entry;
    text.append(markerAt - text.size(), '\n');
    for (const std::string& tail :
         {"#xm3ux#," + cipher, "#xm3ux#," + cipher + "#xm3ux#,\n" + entry}) {
      const std::string wrapped = text + tail;
      ASSERT_EQ(wrapped.find("#xm3ux#,"), markerAt);
      ASSERT_EQ(parser.parse(wrapped, kUndefined), S::Groups) << markerAt;
      EXPECT_TRUE(parser.wasEnciphered());
      std::string json;
      parser.writeGroupsJson(json);
      EXPECT_EQ(json, expected) << markerAt;
    }
    // On an entry line (the last one, which would otherwise fail the run)
    // and on an address line, at every offset within a block of the scans.
    for (size_t pad = 0; pad < 40; ++pad) {
      // Pads 0 to 38 shift the marker within its line; the last pad uses 200000 spaces so the
      // marker sits far past the line start.
      const std::string spaces(pad == 39 ? 200000 : pad, ' ');
      for (const std::string& tail :
           {"#EXTINF:-1,Last" + spaces + "#xm3ux#," + cipher,
            "#EXTINF:-1,Last\n" + spaces + "#xm3ux#," + cipher + "#xm3ux#,\n" + entry}) {
        // The first tail puts the marker on a final #EXTINF line that plain M3U would fail, so
        // Groups shows the marker is found before that failure.
        ASSERT_EQ(parser.parse(text + tail, kUndefined), S::Groups) << markerAt << " " << pad;
        std::string json;
        parser.writeGroupsJson(json);
        EXPECT_EQ(json, expected) << markerAt << " " << pad;
      }
    }
  }
  // Without the marker the same long text is plain M3U and its last
  // "#EXTINF" line fails the run.
  std::string plain = "#EXTM3U\n";
  while (plain.size() < 300000) plain += entry;
  // The same long text without a marker must fail on its last line and must not report
  // deciphering.
  EXPECT_EQ(parser.parse(plain + "#EXTINF:-1,Last", kUndefined), S::Failed);
  EXPECT_FALSE(parser.wasEnciphered());
}

TEST(PlaylistParser, JsonMatchesQtsCompactWriterAndReadsBackToTheRecords) {
  std::string text;
  // 300 entries over 7 groups (i % 7) and 211 names (i % 211). Names carry a quote, a backslash
  // and Chinese, and addresses a 0x02 control byte. Merging by name gives 211 channels that hold
  // 300 addresses.
  for (int i = 0; i < 300; ++i) {
    text += "#EXTINF:-1 tvg-id=\"x\" group-title=\"G" + std::to_string(i % 7) + "\",频道 " +
            std::to_string(i % 211) + " \"q\"\\\nhttp://h/" + std::to_string(i) + "/\x02\n";
  }
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(text, kUndefined), S::Groups);
  std::string json;
  parser.writeGroupsJson(json);

  // Qt's writer sorts keys, so the bytes cannot be compared with it; its
  // reader must still accept every byte and see the same values.
  QJsonParseError error;
  // Qt's reader serves as an independent check that every escape is valid JSON and decodes to the
  // same value.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject first = document.array().first().toObject();
  EXPECT_EQ(first.value(QStringLiteral("channels"))
                .toArray()
                .first()
                .toObject()
                .value(QStringLiteral("name")),
            QStringLiteral("频道 0 \"q\"\\"));
  // The parser's own key order (name, channels, then name, group, urls) is checked against a
  // literal, since Qt's output cannot be compared.
  EXPECT_TRUE(json.starts_with(
      R"([{"name":"G0","channels":[{"name":"频道 0 \"q\"\\","group":"G0","urls":"http://h/0/\u0002,)"));

  // Written in pieces through a small buffer, the bytes are the same.
  std::string pieces;
  // The sink overload flushes through a 100-byte buffer; the pieces must join to the same bytes as
  // the string overload.
  parser.writeGroupsJson([&pieces](std::string_view piece) { pieces.append(piece); }, 100);
  EXPECT_EQ(pieces, json);

  // Reading the JSON back must give the parser's own channel lists; test::describe compares them
  // structurally.
  const auto read = readGroupsJson(json);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(test::describe(*read), test::describe(parser.channelLists()));
  EXPECT_EQ(read->size(), 7);
  EXPECT_EQ(parser.channelCount(), 211u);
  EXPECT_EQ(parser.addressCount(), 300u);
}

TEST(PlaylistParser, OneChannelWithManyAddressesKeepsThemAllInOrder) {
  std::string text;
  std::string urls;
  // 20000 addresses under one name: all kept in order and joined by commas; the first has no
  // leading comma.
  for (int i = 0; i < 20000; ++i) {
    text += "#EXTINF:-1,Same\nu" + std::to_string(i) + "\n";
    urls += (i ? ",u" : "u") + std::to_string(i);
  }
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(text, kUndefined), S::Groups);
  std::string json;
  parser.writeGroupsJson(json);
  EXPECT_EQ(
      json,
      R"([{"name":"undefined-group","channels":[{"name":"Same","group":"undefined-group","urls":")" +
          urls + "\"}]}]");
}

TEST(PlaylistParser, ReusedParserForgetsThePreviousText) {
  PlaylistParser parser(test::buildCipher());
  // A two-group run precedes a one-channel run to show that groups and channels from the first
  // text do not carry over.
  ASSERT_EQ(parser.parse("A,G,http://a\nB,H,http://b\n", kUndefined), S::Groups);
  ASSERT_EQ(parser.parse("C,http://c\n", kUndefined), S::Groups);
  std::string json;
  parser.writeGroupsJson(json);
  EXPECT_EQ(
      json,
      R"([{"name":"undefined-group","channels":[{"name":"C","group":"undefined-group","urls":"http://c"}]}])");
  // A failing run also clears the groups of the previous successful run.
  ASSERT_EQ(parser.parse("#EXTINF:-1,A", kUndefined), S::Failed);
  parser.writeGroupsJson(json);
  EXPECT_EQ(json, "[]");
}

// The stored form that joins a channel's addresses with "," gives back each
// address as written: a user agent with commas keeps them, its Referer
// stays, and no junk second address appears.
TEST(PlaylistParser, CommasInsideAnAddressSurviveTheStoredForm) {
  // The agent string contains commas and semicolons, so a naive split of the stored form on ','
  // would break it.
  const std::string agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36";
  const std::string text = "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.m3u8|User-Agent=" + agent +
                           "&Referer=http://r/p\n#EXTINF:-1,A\nhttp://h/b,c\\d.m3u8\n"
                           "#EXTINF:-1,B\n#EXTVLCOPT:http-user-agent=" +
                           agent + "\nhttp://h/e.m3u8\n";
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(text, kUndefined), S::Groups);
  std::string json;
  parser.writeGroupsJson(json);
  // Reading back splits the joined addresses only at unescaped commas: channel A must get exactly
  // two.
  const auto lists = readGroupsJson(json);
  ASSERT_TRUE(lists.has_value());
  ASSERT_EQ(lists->size(), 1);
  const QList<Channel>& channels = lists->first().channels;
  ASSERT_EQ(channels.size(), 2);
  ASSERT_EQ(channels[0].urls.size(), 2) << json;
  // splitStreamAddress separates the part after '|' into header pairs; '&' starts a new header, so
  // Referer survives alongside the agent.
  const StreamAddress first = splitStreamAddress(channels[0].urls[0]);
  EXPECT_EQ(first.url, "http://h/a.m3u8");
  const QList<QPair<QByteArray, QByteArray>> headers{
      {"User-Agent", QByteArray::fromStdString(agent)}, {"Referer", "http://r/p"}};
  EXPECT_EQ(first.headers, headers);
  // The comma and backslash written in this address come back unchanged after escaping and
  // unescaping.
  EXPECT_EQ(channels[0].urls[1], "http://h/b,c\\d.m3u8");
  ASSERT_EQ(channels[1].urls.size(), 1);
  // The #EXTVLCOPT agent applies to the address that follows it in entry B.
  EXPECT_EQ(
      splitStreamAddress(channels[1].urls[0]).headers,
      (QList<QPair<QByteArray, QByteArray>>{{"User-Agent", QByteArray::fromStdString(agent)}}));
  EXPECT_EQ(test::describe(parser.channelLists()), test::describe(*lists));
}

// GBK and GB2312 lists are read as GB18030; names of equal length stay apart.
TEST(PlaylistParser, Gb18030TextListsKeepTheirNames) {
  // A GBK-encoded list: a line whose second field is #genre# sets the group for the lines after
  // it, as the expected JSON shows. Two of the names have equal byte length, and the last name is
  // a four-byte sequence.
  const std::string gbk =
      "\xCC\xE5\xD3\xFD,#genre#\n\xBA\xFE\xC4\xCF\xCE\xC0\xCA\xD3,http://h/1\n"
      "\xBA\xFE\xB1\xB1\xCE\xC0\xCA\xD3,http://h/2\n\x95\x32\x82\x36,http://h/3\n";
  std::string utf8;
  // normaliseUtf8 returns true when it rewrote the input, which a non-UTF-8 text requires.
  ASSERT_TRUE(normaliseUtf8(gbk, utf8));
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(utf8, kUndefined), S::Groups);
  std::string json;
  parser.writeGroupsJson(json);
  EXPECT_EQ(json,
            R"([{"name":"体育","channels":[{"name":"湖南卫视","group":"体育","urls":"http://h/1"},)"
            R"({"name":"湖北卫视","group":"体育","urls":"http://h/2"},)"
            R"({"name":"𠀀","group":"体育","urls":"http://h/3"}]}])");
}

TEST(PlaylistParser, InvalidUtf8IsReplacedAsQtDecodesIt) {
  const std::string broken = "A,G\xff,http://a\xc3\n";
  std::string normalised;
  ASSERT_TRUE(normaliseUtf8(broken, normalised));
  // The stray 0xFF and the truncated sequence ending the address each become U+FFFD (EF BF BD).
  EXPECT_EQ(normalised, "A,G\xef\xbf\xbd,http://a\xef\xbf\xbd\n");
  std::string untouched = "kept";
  // Valid UTF-8 returns false and leaves the output string as it was, so callers parse the
  // original text.
  EXPECT_FALSE(normaliseUtf8("A,G,http://a 央视", untouched));
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
}  // namespace velmaro
