/*
 * Tests splitStreamAddress, appendPercentEncoded and isNetworkStreamAddress from tables of inputs
 * and expected results. A split gives a url, request headers read from a suffix after the first
 * bar, a label after a dollar, and a flag saying whether the suffix could be read. A parameterised
 * suite covers header parsing. Two tests tie encoding to splitting so that encoded values read
 * back unchanged, and two more tables cover labels and which schemes count as network addresses.
 */
#include "model/stream_address.h"

#include <gtest/gtest.h>

namespace velmaro {
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct SplitCase {
  const char* label;
  QString address;
  QString url;
  Headers headers;
  // Every case that expects false also expects an empty header list, while the url is still cut at
  // the bar.
  bool readable;
};

class SplitStreamAddress : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStreamAddress, GivesUrlAndHeaders) {
  const SplitCase& c = GetParam();
  const StreamAddress split = splitStreamAddress(c.address);
  EXPECT_EQ(split.url, c.url);
  EXPECT_EQ(split.headers, c.headers);
  EXPECT_EQ(split.suffixReadable, c.readable);
}

// The table pins these rules: only the first bar splits, so "a|b" stays one value; a "#" before
// the bar stays in the url; empty pieces between ampersands are skipped, but an empty value is
// kept; "+" stays a plus and raw spaces pass. A missing "=", an empty name, a name with a space or
// colon, a bad escape, or any CR, LF or NUL, raw or encoded, makes the suffix unreadable. The last
// argument names each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStreamAddress,
    testing::Values(
        SplitCase{"no_suffix", "http://h/a.m3u8#frag", "http://h/a.m3u8#frag", {}, true},
        SplitCase{"agent_and_referer",
                  "http://h/a.m3u8|User-Agent=ExoPlayer2%2F2.37&Referer=http%3A%2F%2Fr%2F",
                  "http://h/a.m3u8",
                  {{"User-Agent", "ExoPlayer2/2.37"}, {"Referer", "http://r/"}},
                  true},
        SplitCase{"raw_spaces_plus_and_utf8",
                  QString::fromUtf8("http://h/a|user-agent=Mozilla/5.0 (X11)+x&X-Name=%E4%B8%AD文"),
                  "http://h/a",
                  {{"user-agent", "Mozilla/5.0 (X11)+x"}, {"X-Name", "\xE4\xB8\xAD\xE6\x96\x87"}},
                  true},
        SplitCase{"empty_pieces_and_value",
                  "http://h/a|&Cookie=&&X=1&",
                  "http://h/a",
                  {{"Cookie", ""}, {"X", "1"}},
                  true},
        SplitCase{"empty_suffix", "http://h/a|", "http://h/a", {}, true},
        SplitCase{
            "second_bar_is_in_the_value", "http://h/a|X=a|b", "http://h/a", {{"X", "a|b"}}, true},
        SplitCase{"pair_without_equals", "http://h/a|User-Agent", "http://h/a", {}, false},
        SplitCase{"empty_name", "http://h/a|=v", "http://h/a", {}, false},
        SplitCase{"name_with_space", "http://h/a|User Agent=v", "http://h/a", {}, false},
        SplitCase{"name_with_colon", "http://h/a|X:Y=v", "http://h/a", {}, false},
        SplitCase{"broken_escape", "http://h/a|X=%4", "http://h/a", {}, false},
        SplitCase{"escape_not_hex", "http://h/a|X=%G1", "http://h/a", {}, false},
        SplitCase{"encoded_line_feed", "http://h/a|X=a%0D%0AHost:%20evil", "http://h/a", {}, false},
        SplitCase{"raw_line_feed", "http://h/a|X=a\nHost: evil", "http://h/a", {}, false},
        SplitCase{"encoded_nul", "http://h/a|X=a%00", "http://h/a", {}, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

// Only letters, digits and "-._~" pass unchanged. Every other byte, including each byte of
// multibyte UTF-8 and 0x7F, becomes %XX in upper-case hex, appended after what out already holds.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  QByteArray out = "x=";
  appendPercentEncoded(out, QByteArray("Az09-._~ ,|&=%/\xE4\xB8\xAD\x7F"));
  EXPECT_EQ(out, QByteArray("x=Az09-._~%20%2C%7C%26%3D%25%2F%E4%B8%AD%7F"));
}

// A value full of bars, ampersands, equals signs, commas, spaces and UTF-8 comes back byte for
// byte as one header.
TEST(PercentEncode, SplitReadsBackWhatWasEncoded) {
  const QByteArray agent = "Mozilla/5.0 (Linux; U) 中文, a|b & c=d";
  QByteArray address = "http://h/a.m3u8|User-Agent=";
  appendPercentEncoded(address, agent);
  const StreamAddress split = splitStreamAddress(QString::fromUtf8(address));
  EXPECT_EQ(split.url, "http://h/a.m3u8");
  EXPECT_EQ(split.headers, (Headers{{"User-Agent", agent}}));
}

// A dollar starts a label only in the last path segment or the query. A dollar in the host or
// userinfo, or one followed by more slashes, stays in the url. A trailing dollar is cut and gives
// an empty label, spaces round a label are trimmed, and text without a scheme is left whole.
TEST(StreamAddressLabel, CutsTheLabelAfterThePathOrQuery) {
  const struct {
    const char* address;
    const char* url;
    const char* label;
  } cases[] = {
      {"http://h/live/index.m3u8$线路1", "http://h/live/index.m3u8", "线路1"},
      {"http://h/a.m3u8?token=1$ 高清 |User-Agent=x", "http://h/a.m3u8?token=1", "高清"},
      {"http://h/a$b/c.m3u8", "http://h/a$b/c.m3u8", ""},
      {"http://h/a$b/c.m3u8$HD", "http://h/a$b/c.m3u8", "HD"},
      {"http://user$1@h:80/a.ts", "http://user$1@h:80/a.ts", ""},
      {"http://h$x", "http://h$x", ""},
      {"http://h/a.ts$", "http://h/a.ts", ""},
      {"rtp://239.0.0.1:5000/$组播", "rtp://239.0.0.1:5000/", "组播"},
      {"no scheme$label", "no scheme$label", ""},
  };
  for (const auto& c : cases) {
    const StreamAddress split = splitStreamAddress(QString::fromUtf8(c.address));
    EXPECT_EQ(split.url, QString::fromUtf8(c.url)) << c.address;
    EXPECT_EQ(split.label, QString::fromUtf8(c.label)) << c.address;
  }
  // A label before the bar still leaves the suffix to give headers.
  const StreamAddress withHeaders =
      splitStreamAddress(QString::fromUtf8("http://h/a.m3u8$线路2|Referer=http%3A%2F%2Fr%2F"));
  EXPECT_EQ(withHeaders.headers, (Headers{{"Referer", "http://r/"}}));
}

// Scheme case is ignored. Local paths, file and device URLs, a scheme missing "//", a bare scheme
// name and the empty string are all rejected.
TEST(NetworkStreamAddress, OpensOnlyNetworkSchemes) {
  const struct {
    const char* url;
    bool network;
  } cases[] = {
      {"http://h/a.m3u8", true},
      {"HTTPS://h/a", true},
      {"udp://@239.0.0.1:1234", true},
      {"rtp://239.0.0.1:5000", true},
      {"rtsp://h/s", true},
      {"rtmp://h/live", true},
      {"rtmps://h/live", true},
      {"mms://h/s", true},
      {"mmsh://h/s", true},
      {"srt://h:9000", true},
      {"av://v4l2:/dev/video0", false},
      {"av://lavfi:testsrc", false},
      {"lavfi://testsrc", false},
      {"file:///etc/passwd", false},
      {"/home/user/a.ts", false},
      {"C:\\video.ts", false},
      {"\\\\host\\share\\a.ts", false},
      {"http:/h/a", false},
      {"https", false},
      {"", false},
      {"ytdl://x", false},
      {"edl://a;b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNetworkStreamAddress(QString::fromUtf8(c.url)), c.network) << c.url;
  }
}

}  // namespace
}  // namespace velmaro
