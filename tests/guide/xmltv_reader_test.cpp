/*
 * Checks XmltvReader, which takes guide bytes through repeated feed() calls and a final finish().
 * It passes each channel and programme it keeps to an XmltvSink and reports a Status, an error
 * text, fault positions and counts of rejected and unknown-zone programmes. The tests split the
 * same bytes at many piece sizes to show the result does not depend on where a download is cut.
 * The bytes may be plain, gzip or xz, and in several declared encodings. parseXmltvTime, the time
 * parser, is tested on its own first.
 */
#include "guide/xmltv_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "xmltv_generator.h"

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

// Keeps every callback in arrival order, so tests can pick out programmes by their index.
struct Collector final : XmltvSink {
  std::vector<GuideChannel> channels;
  std::vector<GuideProgramme> programmes;
  void channel(const GuideChannel& c) override { channels.push_back(c); }
  void programme(const GuideProgramme& p) override { programmes.push_back(p); }
};

// Feeds text in pieces of pieceBytes, as a download arrives.
XmltvReader::Status readAll(XmltvReader& reader, std::string_view text, size_t pieceBytes = 7) {
  // Returns the status at the first feed() that refuses more input; otherwise finish() decides,
  // for example Truncated when the text stops early. With 7-byte pieces, 20 bytes go in as 7, 7
  // and 6, because substr clamps the last piece.
  for (size_t at = 0; at < text.size(); at += pieceBytes) {
    if (!reader.feed(text.substr(at, pieceBytes))) return reader.status();
  }
  return reader.finish();
}

TEST(XmltvTime, OffsetsAndZonesBecomeUtc) {
  struct Case {
    const char* text;
    std::optional<qint64> utc;
    bool unknownZone = false;
  };
  // The time 20:00 at +0800, less eight hours, is the same instant as kNoon, and 00:30 on the next
  // day at +1230 is as well. A date alone is taken as midnight UTC, twelve hours before noon.
  // Impossible fields, zone names given as region paths, partial offsets, trailing words and times
  // before the Unix epoch give nullopt.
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
      {"20261216130000 CET", kNoon},
      {"20261216200000 +08:00", kNoon},
      {"20261216063000 -05:30", kNoon},
      {"20261216200000 +08", kNoon},
      {"20261216070000 est", kNoon},
      {"20261216120000 GMT", kNoon},
      {"20261216120000 UTC", kNoon},
      {"20261216210000 JST", kNoon},
      {"20261216120000 XYZ", std::nullopt, true},
      {"20261216120000 Europe/Paris", std::nullopt},
      {"20261216120000 +08:0", std::nullopt},
      {"20261216120000 +0800 trailing", std::nullopt},
      {"2026121612", kNoon},
      {"2026-12-16 12:00", std::nullopt},
      {"", std::nullopt},
      {"19691231235959 +0000", std::nullopt},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected value, so the check passes only if
    // parseXmltvTime writes it in every case.
    bool unknownZone = !c.unknownZone;
    EXPECT_EQ(parseXmltvTime(c.text, &unknownZone), c.utc) << c.text;
    EXPECT_EQ(unknownZone, c.unknownZone) << c.text;
  }
}

TEST(XmltvReader, GeneratedGuideReadsWholeInAnyPieceSize) {
  const bench::XmltvShape shape{4, 6, kNoon - 3600, 30, 10};
  const std::string text = bench::makeXmltv(shape);
  // One-byte pieces split every tag and attribute, 13 falls at uneven offsets, 4096 is a block
  // size, and the full size is a single feed.
  for (const size_t piece : {size_t{1}, size_t{13}, size_t{4096}, text.size()}) {
    Collector sink;
    // The window runs from twelve hours before kNoon to seven days after it.
    XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400);
    ASSERT_EQ(readAll(reader, text, piece), XmltvReader::Status::Done)
        << reader.error().toStdString();
    ASSERT_EQ(sink.channels.size(), 4u);
    EXPECT_EQ(sink.channels[2].id, "ch2.tv");
    EXPECT_EQ(sink.channels[2].displayNames, (QStringList{"Channel 2", "C2"}));
    EXPECT_EQ(sink.channels[2].icon, "http://127.0.0.1/logo/2.png");
    // Programme 7 is expected on ch1, half an hour after the shape's start, so the programmes
    // arrive grouped by channel.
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
  // The gzip bytes are fed with no name or header hint, so the reader must recognise the
  // compression from the leading bytes.
  ASSERT_EQ(readAll(reader, bench::gzipped(text), 100), XmltvReader::Status::Done);
  EXPECT_EQ(sink.programmes.size(), 15u);
}

// The window opens at midnight, twelve hours before kNoon. "too old" ends one minute before that,
// and "too far ahead" starts exactly at kNoon + 7 days, so both ends are exclusive. Of the five
// programmes dropped, three count as rejected. A programme with no stop is kept with stop 0, and
// only its first title is kept.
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
  // 100 * 1024 / 3 gives 34133 three-byte characters, about 100 KiB of title.
  for (int i = 0; i < 100 * 1024 / 3; ++i) title += "\xE5\x8F\xB0";  // 台
  const std::string text = "<tv><programme start=\"20261216120000 +0000\" channel=\"a\"><title>" +
                           title + "</title></programme></tv>";
  Collector sink;
  XmltvReader reader(sink, kNoon - 3600, kNoon + 3600);
  ASSERT_EQ(readAll(reader, text, 4096), XmltvReader::Status::Done);
  ASSERT_EQ(sink.programmes.size(), 1u);
  const QByteArray cut = sink.programmes[0].title.toUtf8();
  // 1024 / 3 is 341 with one byte left over, so the character that would straddle the limit is
  // dropped whole.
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
  // 8 MiB of spaces compresses to a small gzip, so the expanded size, not the download size, must
  // trip the limit.
  const std::string spaces(8u << 20, ' ');
  struct Case {
    const char* what;
    std::string bytes;
    XmltvReader::Status status;
    XmltvReader::Limits limits{};
  };
  // Every bad input must end in a definite status rather than Done. The nested entity declarations
  // are refused as DocumentType. A truncated compressed stream reports Truncated, and broken xz
  // reports BadGzip just as broken gzip does. The last case keeps a good guide but passes tighter
  // Limits.
  const Case cases[] = {
      {"not XML", "{\"json\": true}", XmltvReader::Status::NotXmltv},
      {"HTML page", "<html><body>not found</body></html>", XmltvReader::Status::NotXmltv},
      {"empty", "", XmltvReader::Status::NotXmltv},
      {"truncated", good.substr(0, good.size() / 2), XmltvReader::Status::Truncated},
      {"truncated gzip", bench::gzipped(good).substr(0, 60), XmltvReader::Status::Truncated},
      {"broken gzip", std::string("\x1F\x8B\x08\x00garbage-garbage-garbage", 27),
       XmltvReader::Status::BadGzip},
      {"entity bomb", bomb, XmltvReader::Status::DocumentType},
      {"fault before the guide", "<tv x=\"&x;\"><channel id=\"a\"/></tv>",
       XmltvReader::Status::NotXmltv},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><tv></tv>",
       XmltvReader::Status::NotXmltv},
      {"truncated xz", bench::xzCompressed(good).substr(0, 60), XmltvReader::Status::Truncated},
      {"broken xz", std::string("\xFD\x37\x7A\x58\x5A\x00garbage-garbage-garbage", 29),
       XmltvReader::Status::BadGzip},
      {"gzip expanding 1000x", bench::gzipped(spaces), XmltvReader::Status::TooLarge},
      {"beyond the size cap", good, XmltvReader::Status::TooLarge, {100, 50, 1 << 20}},
  };
  for (const Case& c : cases) {
    Collector sink;
    XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400, c.limits);
    EXPECT_EQ(readAll(reader, c.bytes, 1 << 16), c.status) << c.what;
    // Every failure status comes with an error text.
    EXPECT_FALSE(reader.error().isEmpty()) << c.what;
  }
}

// Builds one programme on channel "a". Its default start is the same instant as kNoon.
std::string programme(const std::string& title, const char* start = "20261216120000 +0000") {
  return std::string("<programme start=\"") + start + "\" channel=\"a\"><title>" + title +
         "</title></programme>\n";
}

// Wraps the programmes in <tv> after a channel "a", with any prolog such as an XML declaration or
// DOCTYPE placed before it.
std::string guide(const std::string& body, const std::string& prolog = {}) {
  return prolog + "<tv>\n<channel id=\"a\"><display-name>A</display-name></channel>\n" + body +
         "</tv>\n";
}

std::string declared(const char* encoding, const std::string& body) {
  return guide(body, std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n");
}

// UTF-16 little-endian with its byte order mark, for ASCII and BMP text.
std::string utf16le(const QString& text) {
  // Writes the FF FE byte order mark, then each UTF-16 unit low byte first.
  std::string out("\xFF\xFE", 2);
  for (const QChar c : text) {
    out += static_cast<char>(c.unicode() & 0xFF);
    out += static_cast<char>(c.unicode() >> 8);
  }
  return out;
}

// Each expected count is compared with faultCount(), programmesRejected() and
// programmesInUnknownZones(); a count left at zero must come out as zero.
struct DocumentCase {
  const char* what;
  std::string bytes;
  XmltvReader::Status status;
  QStringList titles = {};  // of the programmes kept, in order
  qint64 faults = 0;
  qint64 rejected = 0;
  qint64 unknownZones = 0;
};

// Each document is read whole and in pieces of every size that cuts its
// first bytes, so the compression and the encoding are recognised however
// the download is cut.
TEST(XmltvReader, RealWorldDocuments) {
  using S = XmltvReader::Status;
  const std::string one = programme("One");
  const std::string three = programme("Three");
  const std::string whole = guide(one + programme("Two") + three);
  // Splitting at half the length puts the second gzip member or xz stream in the middle of the
  // document. The reader must join them into one text.
  const std::string half = whole.substr(0, whole.size() / 2);
  // A DOCTYPE is accepted only while it declares no entity of any kind. A fault inside a
  // programme, such as a bare & or an unknown entity, counts once and drops that programme, while
  // its neighbours are still kept. A fault in a channel or between programmes counts but rejects
  // nothing. Under an external DTD an unknown entity is dropped with no fault. An invalid
  // multibyte sequence becomes U+FFFD, and a lead byte cut off at the end is ignored. A start in
  // an unknown zone is rejected and counted; a known zone name is converted.
  const DocumentCase cases[] = {
      {"DOCTYPE with no entities",
       guide(one,
             "<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM "
             "\"xmltv.dtd\">\n"),
       S::Done,
       {"One"}},
      {"DOCTYPE with element declarations",
       guide(one, "<!DOCTYPE tv [<!ELEMENT tv ANY><!ATTLIST tv date CDATA #IMPLIED>]>"),
       S::Done,
       {"One"}},
      {"internal entity", guide(programme("&e;"), "<!DOCTYPE tv [<!ENTITY e \"x\">]>"),
       S::DocumentType},
      {"external entity",
       guide(programme("&e;"), "<!DOCTYPE tv [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"),
       S::DocumentType},
      {"parameter entity", guide(one, "<!DOCTYPE tv [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>"),
       S::DocumentType},
      {"undeclared parameter entity", guide(one, "<!DOCTYPE tv [ %p; ]>"), S::DocumentType},
      {"bare & in one title",
       guide(one + programme("Tom & Jerry") + three),
       S::Done,
       {"One", "Three"},
       1,
       1},
      {"undefined entity in one title",
       guide(one + programme("Tom &nbsp; Jerry") + three),
       S::Done,
       {"One", "Three"},
       1,
       1},
      {"undefined entity under an external DTD",
       guide(programme("A&nbsp;B"), "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">"),
       S::Done,
       {"AB"}},
      {"fault in a channel",
       guide("<channel id=\"b\"><display-name>B & C</display-name></channel>\n" + one),
       S::Done,
       {"One"},
       1},
      {"fault in the last programme", guide(one + programme("<b>bad</i>")), S::Done, {"One"}, 1, 1},
      {"stray byte between programmes", guide(one + "\x01" + three), S::Done, {"One", "Three"}, 1},
      {"fault and no end", "<tv>" + one + programme("Tom & Jerry"), S::Truncated, {"One"}, 1, 1},
      {"junk after the guide", whole + "<tv>", S::Done, {"One", "Two", "Three"}},
      {"gzip", bench::gzipped(whole), S::Done, {"One", "Two", "Three"}},
      {"gzip of two members",
       bench::gzipped(half) + bench::gzipped(whole.substr(half.size())),
       S::Done,
       {"One", "Two", "Three"}},
      {"xz", bench::xzCompressed(whole), S::Done, {"One", "Two", "Three"}},
      {"xz of two streams",
       bench::xzCompressed(half) + bench::xzCompressed(whole.substr(half.size())),
       S::Done,
       {"One", "Two", "Three"}},
      {"GB2312 (GBK bytes)", declared("GB2312", programme("\xD6\xD0\xD1\xEB")), S::Done, {"中央"}},
      {"GBK", declared("gbk", programme("\x95\x4E")), S::Done, {"昇"}},
      {"GB18030 four-byte character",
       declared("GB18030", programme("\x81\x30\x84\x36")),
       S::Done,
       {"¥"}},
      {"Big5", declared("Big5", programme("\xA4\xA4\xA5\xA1")), S::Done, {"中央"}},
      {"ISO-8859-7", declared("ISO-8859-7", programme("\xC5\xEB")), S::Done, {"Ελ"}},
      {"ISO-8859-1", declared("ISO-8859-1", programme("Caf\xE9")), S::Done, {"Café"}},
      {"Windows-1251",
       declared("windows-1251", programme("\xCF\xF0\xE8\xE2\xE5\xF2")),
       S::Done,
       {"Привет"}},
      {"Windows-1252", declared("Windows-1252", programme("\x93Q\x94 \x80")), S::Done, {"“Q” €"}},
      {"invalid GBK sequence",
       declared("GBK", programme("A\x81 B") + programme("\xD6\xD0")),
       S::Done,
       {"A\uFFFD B", "中"}},
      {"GBK cut in its last character", declared("GBK", programme("A")) + "\xD6", S::Done, {"A"}},
      {"UTF-16 with a byte order mark",
       utf16le(QString::fromStdString(guide(programme("Ω"),
                                            "<?xml version=\"1.0\" "
                                            "encoding=\"UTF-16\"?>"))),
       S::Done,
       {"Ω"}},
      {"unknown zone",
       guide(one + programme("Zoned", "20261216120000 XYZ") +
             programme("Paris", "20261216130000 CET")),
       S::Done,
       {"One", "Paris"},
       0,
       1,
       1},
  };
  for (const DocumentCase& c : cases) {
    // Pieces of 1, 2, 3 and 5 bytes cut the magic bytes, the byte order mark and the declaration
    // at every offset. 1 << 16 reads these small documents in one piece.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1} << 16}) {
      Collector sink;
      XmltvReader reader(sink, kNoon - 12 * 3600, kNoon + 7 * 86400);
      EXPECT_EQ(readAll(reader, c.bytes, piece), c.status)
          << c.what << " in pieces of " << piece << ": " << reader.error().toStdString();
      QStringList titles;
      for (const GuideProgramme& p : sink.programmes) titles << p.title;
      EXPECT_EQ(titles, c.titles) << c.what << " in pieces of " << piece;
      EXPECT_EQ(reader.faultCount(), c.faults) << c.what << " in pieces of " << piece;
      EXPECT_EQ(reader.programmesRejected(), c.rejected) << c.what << " in pieces of " << piece;
      EXPECT_EQ(reader.programmesInUnknownZones(), c.unknownZones) << c.what;
    }
  }
}

TEST(XmltvReader, FaultsAndFailuresGiveTheirLineAndColumn) {
  struct Case {
    const char* what;
    std::string bytes;
    qint64 line;
    qint64 column;
  };
  const Case cases[] = {
      {"stepped over", "<tv>\n<programme start=\"20261216120000\" channel=\"a\">\n  <title>A & B",
       3, 13},
      {"ends the reading", "<?xml version=\"1.0\"?>\n<!-- -->\n<tv x=\"1\" x=\"2\"></tv>", 3, 11},
      {"second fault after a first", "<tv>\n<title>&x;</title>\n<programme>\n<title>&y;", 4, 8},
  };
  for (const Case& c : cases) {
    Collector sink;
    // The window is wide enough that no programme is dropped for its time, so only faults affect
    // the outcome.
    XmltvReader reader(sink, 0, kNoon * 2);
    // The status is ignored here; only the reported position is checked.
    readAll(reader, c.bytes, 3);
    const XmltvReader::Fault where = reader.faults().isEmpty()
                                         ? XmltvReader::Fault{reader.line(), reader.column(), {}}
                                         : reader.faults().back();
    EXPECT_EQ(where.line, c.line) << c.what << ": " << reader.error().toStdString();
    EXPECT_EQ(where.column, c.column) << c.what << ": " << reader.error().toStdString();
  }
}

TEST(XmltvReader, ProgrammesCarryTheirDetails) {
  // The channel attribute " a " must come back trimmed. Of two titles only the first is kept, and
  // the repeated category appears once, in first-seen order.
  const std::string text = guide(
      "<programme start=\"20261216120000 +0000\" stop=\"20261216130000 +0000\" channel=\" a \">"
      "<title lang=\"en\">News</title><title lang=\"de\">Nachrichten</title>"
      "<sub-title>Evening</sub-title><desc>What happened.</desc>"
      "<credits><actor>Someone</actor></credits>"
      "<category>News</category><category>Current affairs</category><category>News</category>"
      "<episode-num system=\"dd_progid\">EP0123.0005</episode-num>"
      "<episode-num system=\"onscreen\">S01E05</episode-num>"
      "<episode-num system=\"xmltv_ns\">0 . 4/10 . </episode-num>"
      "<icon src=\"http://127.0.0.1/p.png\"/></programme>\n"
      "<programme start=\"20261216130000 +0000\" channel=\"a\"><title>Film</title>"
      "<episode-num system=\"onscreen\">Part 2</episode-num></programme>\n");
  Collector sink;
  XmltvReader reader(sink, kNoon - 3600, kNoon + 7200);
  ASSERT_EQ(readAll(reader, text), XmltvReader::Status::Done) << reader.error().toStdString();
  ASSERT_EQ(sink.programmes.size(), 2u);
  const GuideProgramme& news = sink.programmes[0];
  EXPECT_EQ(news.channelId, "a");
  EXPECT_EQ(news.title, "News");
  EXPECT_EQ(news.subTitle, "Evening");
  EXPECT_EQ(news.description, "What happened.");
  EXPECT_EQ(news.categories, (QStringList{"News", "Current affairs"}));
  // Given three episode numbers, the reader settles on "S1 E5". The second programme has only an
  // onscreen text, which is kept as written.
  EXPECT_EQ(news.episode, "S1 E5");
  EXPECT_EQ(news.icon, "http://127.0.0.1/p.png");
  EXPECT_EQ(news.stop, kNoon + 3600);
  EXPECT_EQ(sink.programmes[1].episode, "Part 2");
  EXPECT_TRUE(sink.programmes[1].description.isEmpty());
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A token that never ends is given up once it passes the limit, having cost
// a bounded buffer; text of any size streams through and is cut.
TEST(XmltvReader, HugeTokensAreRefusedAndHugeTextsCut) {
  // 40 MiB of one letter, far larger than any single token the reader will hold.
  const std::string many(40u << 20, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    XmltvReader::Status status;
  };
  // A comment, attribute or processing instruction that runs 40 MiB without closing ends as
  // TooLarge, and so does nesting a million elements deep. A closed 4 MiB comment still reads, so
  // the token limit lies between the two sizes. Character data such as a description streams
  // through at any size.
  const Case cases[] = {
      {"unclosed comment", "<tv><!--" + many, XmltvReader::Status::TooLarge},
      {"huge attribute", "<tv><programme channel=\"" + many + "\"/></tv>",
       XmltvReader::Status::TooLarge},
      {"huge processing instruction", "<tv><?pi " + many + "?></tv>",
       XmltvReader::Status::TooLarge},
      {"elements nested without end", "<tv>" + repeated("<a>", 1000000),
       XmltvReader::Status::TooLarge},
      {"closed comment under the limit", "<tv><!--" + many.substr(0, 4u << 20) + "--></tv>",
       XmltvReader::Status::Done},
      {"huge description",
       "<tv><programme start=\"20261216120000\" channel=\"a\"><title>T</title><desc>" + many +
           "</desc></programme></tv>",
       XmltvReader::Status::Done},
  };
  for (const Case& c : cases) {
    Collector sink;
    XmltvReader reader(sink, kNoon - 3600, kNoon + 3600);
    EXPECT_EQ(readAll(reader, c.bytes, 1 << 16), c.status)
        << c.what << ": " << reader.error().toStdString();
    if (c.status == XmltvReader::Status::TooLarge) {
      // A TooLarge stop must still report where in the text it happened.
      EXPECT_GT(reader.line(), 0) << c.what;
    }
    // Only the huge-description case keeps a programme, and its description must be cut to exactly
    // kMaxDescriptionBytes.
    for (const GuideProgramme& p : sink.programmes) {
      EXPECT_EQ(p.description.size(), XmltvReader::kMaxDescriptionBytes) << c.what;
    }
  }
}

}  // namespace
}  // namespace velmaro
