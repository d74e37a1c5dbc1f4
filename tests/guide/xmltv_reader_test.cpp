#include "guide/xmltv_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "xmltv_generator.h"

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

struct Collector final : XmltvSink {
  std::vector<GuideChannel> channels;
  std::vector<GuideProgramme> programmes;
  void channel(const GuideChannel& c) override { channels.push_back(c); }
  void programme(const GuideProgramme& p) override { programmes.push_back(p); }
};

// Feeds text in pieces of pieceBytes, as a download arrives.
XmltvReader::Status readAll(XmltvReader& reader, std::string_view text, size_t pieceBytes = 7) {
  for (size_t at = 0; at < text.size(); at += pieceBytes) {
    if (!reader.feed(text.substr(at, pieceBytes))) return reader.status();
  }
  return reader.finish();
}

TEST(XmltvTime, OffsetsBecomeUtc) {
  struct Case {
    const char* text;
    std::optional<qint64> utc;
  };
  const Case cases[] = {
      {"20261216200000 +0800", kNoon},
      {"20261216120000 +0000", kNoon},
      {"20261216120000", kNoon},  // XMLTV: no offset means UTC
      {"202612161200", kNoon},
      {"20261216063000 -0530", kNoon},
      {"20261217003000 +1230", kNoon},  // after midnight there, noon here
      {"20261216", kNoon - 12 * 3600},
      {"20261216120000 Z", kNoon},
      {"20261316120000 +0000", std::nullopt},  // month 13
      {"20260230120000 +0000", std::nullopt},  // 30 February
      {"20261216250000 +0000", std::nullopt},
      {"20261216120000 +2500", std::nullopt},
      {"20261216120000 CET", std::nullopt},
      {"2026121612", kNoon},
      {"2026-12-16 12:00", std::nullopt},
      {"", std::nullopt},
      {"19691231235959 +0000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseXmltvTime(c.text), c.utc) << c.text;
}

TEST(XmltvReader, GeneratedGuideReadsWholeInAnyPieceSize) {
  const bench::XmltvShape shape{4, 6, kNoon - 3600, 30, 10};
  const std::string text = bench::makeXmltv(shape);
  for (const size_t piece : {size_t{1}, size_t{13}, size_t{4096}, text.size()}) {
    Collector sink;
    XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400);
    ASSERT_EQ(readAll(reader, text, piece), XmltvReader::Status::Done)
        << reader.error().toStdString();
    ASSERT_EQ(sink.channels.size(), 4u);
    EXPECT_EQ(sink.channels[2].id, "ch2.tv");
    EXPECT_EQ(sink.channels[2].displayNames, (QStringList{"Channel 2", "C2"}));
    EXPECT_EQ(sink.channels[2].icon, "http://127.0.0.1/logo/2.png");
    ASSERT_EQ(sink.programmes.size(), 24u);
    EXPECT_EQ(sink.programmes[7].channelId, "ch1.tv");
    EXPECT_EQ(sink.programmes[7].title, "Show 1-1");
    EXPECT_EQ(sink.programmes[7].start, kNoon - 1800);
    EXPECT_EQ(sink.programmes[7].stop, kNoon);
  }
}

TEST(XmltvReader, GzipIsRecognisedByItsMagicBytes) {
  const std::string text = bench::makeXmltv({3, 5, kNoon, 30, 10});
  Collector sink;
  XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400);
  ASSERT_EQ(readAll(reader, bench::gzipped(text), 100), XmltvReader::Status::Done);
  EXPECT_EQ(sink.programmes.size(), 15u);
}

TEST(XmltvReader, KeepsOnlyTheWindowAndSkipsProgrammesWithBadTimes) {
  const std::string text =
      "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
      "<programme start=\"20261215230000 +0000\" stop=\"20261215235900 +0000\" channel=\"a\">"
      "<title>too old</title></programme>"
      "<programme start=\"20261216000000 +0000\" stop=\"20261216010000 +0000\" channel=\"a\">"
      "<title>kept: ends after the window opens</title></programme>"
      "<programme start=\"20261223120000 +0000\" stop=\"20261223130000 +0000\" channel=\"a\">"
      "<title>too far ahead</title></programme>"
      "<programme start=\"20261216130000 +0000\" stop=\"20261216120000 +0000\" channel=\"a\">"
      "<title>ends before it starts</title></programme>"
      "<programme start=\"20261340120000 +0000\" channel=\"a\"><title>no date</title></programme>"
      "<programme start=\"20261216140000\" channel=\"a\"><title>no offset, no stop</title>"
      "<title lang=\"de\">second title</title></programme>"
      "<programme start=\"20261216150000 +0000\"><title>no channel</title></programme>"
      "</tv>";
  Collector sink;
  XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400);
  ASSERT_EQ(readAll(reader, text), XmltvReader::Status::Done);
  ASSERT_EQ(sink.programmes.size(), 2u);
  EXPECT_EQ(sink.programmes[0].title, "kept: ends after the window opens");
  EXPECT_EQ(sink.programmes[1].title, "no offset, no stop");
  EXPECT_EQ(sink.programmes[1].stop, 0);
  EXPECT_EQ(reader.programmesRejected(), 3);
}

TEST(XmltvReader, HugeTitlesAreCutToOneKilobyteOfWholeCharacters) {
  std::string title;
  for (int i = 0; i < 100 * 1024 / 3; ++i) title += "\xE5\x8F\xB0";  // 台
  const std::string text = "<tv><programme start=\"20261216120000 +0000\" channel=\"a\"><title>" +
                           title + "</title></programme></tv>";
  Collector sink;
  XmltvReader reader(sink, kNoon - 3600, kNoon + 3600);
  ASSERT_EQ(readAll(reader, text, 4096), XmltvReader::Status::Done);
  ASSERT_EQ(sink.programmes.size(), 1u);
  const QByteArray cut = sink.programmes[0].title.toUtf8();
  EXPECT_EQ(cut.size(), 1023);  // 341 whole characters of three bytes
  EXPECT_EQ(cut.right(3), "\xE5\x8F\xB0");
}

TEST(XmltvReader, BadInputsEndWithAClearStatus) {
  const std::string good = bench::makeXmltv({2, 3, kNoon, 30, 10});
  std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<tv><programme start=\"20261216120000\" channel=\"x\"><title>&c;</title></programme></tv>";
  const std::string spaces(8u << 20, ' ');
  struct Case {
    const char* what;
    std::string bytes;
    XmltvReader::Status status;
    XmltvReader::Limits limits{};
  };
  const Case cases[] = {
      {"not XML", "{\"json\": true}", XmltvReader::Status::NotXmltv},
      {"HTML page", "<html><body>not found</body></html>", XmltvReader::Status::NotXmltv},
      {"empty", "", XmltvReader::Status::NotXmltv},
      {"truncated", good.substr(0, good.size() / 2), XmltvReader::Status::Truncated},
      {"truncated gzip", bench::gzipped(good).substr(0, 60), XmltvReader::Status::Truncated},
      {"broken gzip", std::string("\x1F\x8B\x08\x00garbage-garbage-garbage", 27),
       XmltvReader::Status::BadGzip},
      {"entity bomb", bomb, XmltvReader::Status::DocumentType},
      {"DOCTYPE", "<!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv></tv>", XmltvReader::Status::DocumentType},
      {"undefined entity", "<tv><channel id=\"&x;\"/></tv>", XmltvReader::Status::NotXmltv},
      {"gzip expanding 1000x", bench::gzipped(spaces), XmltvReader::Status::TooLarge},
      {"beyond the size cap", good, XmltvReader::Status::TooLarge, {100, 50, 1 << 20}},
  };
  for (const Case& c : cases) {
    Collector sink;
    XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400, c.limits);
    EXPECT_EQ(readAll(reader, c.bytes, 1 << 16), c.status) << c.what;
    EXPECT_FALSE(reader.error().isEmpty()) << c.what;
  }
}

}  // namespace
}  // namespace velmaro
