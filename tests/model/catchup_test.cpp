/*
 * Checks that resolveCatchup turns a channel's catchup attributes, with the playlist header's as
 * defaults, into a Catchup, and that archiveAddress then builds the archive address of a past
 * programme from the live address, the programme's times and a time zone. The first test runs a
 * table of named rows through both calls against one fixed programme in a UTC+8 zone. The second
 * checks which programme times yield any address at all. The third checks how kind and depth texts
 * are read. An expected std::nullopt means no address may be built.
 */
#include "model/catchup.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmaro {
namespace {

// 2026-01-31 20:15 to 21:00 UTC (04:15 to 05:00 the next day at UTC+8),
// asked at 21:10 UTC.
constexpr qint64 kStart = 1769890500;
// The programme lasts 45 minutes, or 2700 seconds. That is the duration the flussonic rows print,
// and it puts the end, which {utcend} and ${end} print, at 1769893200.
constexpr qint64 kEnd = kStart + 45 * 60;
// Now is ten minutes past the end, 1769893800. That is what {lutc}, ${now} and ${timestamp} print
// in the rows.
constexpr qint64 kNow = kEnd + 10 * 60;
// ArchiveTimes is given as start, end and now in that order, as the braced lists in the second
// test also show.
const ArchiveTimes kProgramme{kStart, kEnd, kNow};

// One table case. `what` is streamed with any failure to name the row. The header defaults to
// empty attributes, so only the last two rows use header values.
struct Row {
  const char* what;
  CatchupAttributes channel;
  QString live;
  std::optional<QString> archive;
  CatchupAttributes header = {};
};

// Gives rows that expect no address a readable value in the table.
std::optional<QString> none() { return std::nullopt; }

TEST(Catchup, BuildsTheArchiveAddressOfEachKind) {
  // The expected texts show each kind's rule. Shift adds utc=start&lutc=now, using & after an
  // existing query and ? otherwise. Flussonic HLS inserts -start-duration before .m3u8, while
  // mpegts or live becomes timeshift_abs-start.ts. Xc rewrites to
  // /timeshift/user/pass/minutes/local date:HH-MM/id, using .ts when there is no extension. A "|"
  // header suffix stays after the query. Unknown placeholders are left as written. {offset:60}
  // gives 55 because now minus start is 3300 seconds.
  const Row rows[] = {
      {"shift joins the live query",
       {.kind = "shift"},
       "http://h/ch/index.m3u8?t=1",
       "http://h/ch/index.m3u8?t=1&utc=1769890500&lutc=1769893800"},
      {"shift starts a query",
       {.kind = "shift"},
       "http://h/ch.ts",
       "http://h/ch.ts?utc=1769890500&lutc=1769893800"},
      {"timeshift= alone is shift",
       {.legacyDays = "3"},
       "http://h/ch.ts",
       "http://h/ch.ts?utc=1769890500&lutc=1769893800"},
      {"tvg-rec= alone is shift",
       {.legacyDays = "2"},
       "http://h/ch.ts",
       "http://h/ch.ts?utc=1769890500&lutc=1769893800"},
      {"append",
       {.kind = "append", .source = "?playseek={utc:YmdHMS}-{utcend:YmdHMS}"},
       "http://h/ch/1.m3u8",
       "http://h/ch/1.m3u8?playseek=20260131201500-20260131210000"},
      {"append without a source has none", {.kind = "append"}, "http://h/ch/1.m3u8", none()},
      {"default with a whole address",
       {.kind = "default", .source = "http://arc/${start}-{duration:60}/{Y}-{m}-{d}"},
       "http://h/ch",
       "http://arc/1769890500-45/2026-02-01"},
      {"default with a query is added to the live address",
       {.kind = "default",
        .source = "?starttime=${(b)yyyyMMddHHmmss}&endtime=${(e)yyyyMMddHHmmss}"},
       "rtsp://10.0.0.1/ch",
       "rtsp://10.0.0.1/ch?starttime=20260201041500&endtime=20260201050000"},
      {"default without a source has none", {.kind = "default"}, "http://h/ch", none()},
      {"a source alone is default",
       {.source = "http://arc/{utc}"},
       "http://h/ch",
       "http://arc/1769890500"},
      {"flussonic hls",
       {.kind = "flussonic"},
       "http://list.tv:8888/325/index.m3u8?token=S",
       "http://list.tv:8888/325/index-1769890500-2700.m3u8?token=S"},
      {"flussonic hls of another name",
       {.kind = "flussonic"},
       "http://list.tv:8888/325/mono.m3u8",
       "http://list.tv:8888/325/mono-1769890500-2700.m3u8"},
      {"flussonic mpegts",
       {.kind = "flussonic"},
       "http://ch01.tv/151/mpegts?token=T",
       "http://ch01.tv/151/timeshift_abs-1769890500.ts?token=T"},
      {"fs is the ts form",
       {.kind = "fs"},
       "http://list.tv:8888/325/live?token=T",
       "http://list.tv:8888/325/timeshift_abs-1769890500.ts?token=T"},
      {"flussonic-ts",
       {.kind = "flussonic-ts"},
       "http://list.tv/325/live",
       "http://list.tv/325/timeshift_abs-1769890500.ts"},
      {"flussonic-hls",
       {.kind = "flussonic-hls"},
       "http://list.tv/325/live",
       "http://list.tv/325/index-1769890500-2700.m3u8"},
      {"flussonic of an unknown shape", {.kind = "flussonic"}, "http://list.tv/325/live", none()},
      {"xc hls",
       {.kind = "xc"},
       "http://h:80/live/u/p/77.m3u8",
       "http://h:80/timeshift/u/p/45/2026-02-01:04-15/77.m3u8"},
      {"xc without an extension",
       {.kind = "xc"},
       "http://h:80/u/p/77",
       "http://h:80/timeshift/u/p/45/2026-02-01:04-15/77.ts"},
      {"xc of another shape", {.kind = "xc"}, "http://h/x.m3u8", none()},
      {"every placeholder",
       {.kind = "default",
        .source = "http://a/{utc}/{utcend}/{lutc}/${now}/${timestamp}/{duration}/${end}/"
                  "{offset:60}/${offset}/{H}{M}{S}/{utc:Y-m-d H:M:S}/{utcend:HMS}/"
                  "${start:YmdHMS}/{lutc:yyyyMMdd}/{unknown}/{utc:0}"},
       "http://h/ch",
       "http://a/1769890500/1769893200/1769893800/1769893800/1769893800/2700/1769893200/55/"
       "3300/041500/2026-01-31 20:15:00/210000/20260131201500/20260131/{unknown}/{utc:0}"},
      {"request headers carry over",
       {.kind = "shift"},
       "http://h/ch.m3u8|User-Agent=VLC",
       "http://h/ch.m3u8?utc=1769890500&lutc=1769893800|User-Agent=VLC"},
      {"catchup-correction moves the times",
       {.kind = "xc", .correction = "+1"},
       "http://h/live/u/p/77.ts",
       "http://h/timeshift/u/p/45/2026-02-01:05-15/77.ts"},
      {"vod builds nothing", {.kind = "vod", .source = "http://arc/{utc}"}, "http://h/ch", none()},
      {"no attributes build nothing", {}, "http://h/ch", none()},
      {"the header gives every channel its kind",
       {},
       "http://h/ch.ts",
       "http://h/ch.ts?utc=1769890500",
       {.kind = "append", .source = "?utc={utc}"}},
      {"the channel's kind wins over the header's",
       {.kind = "shift"},
       "http://h/ch.ts",
       "http://h/ch.ts?utc=1769890500&lutc=1769893800",
       {.kind = "xc", .days = "3"}},
  };
  // This fixed +8 hour zone is what separates local placeholders from UTC ones. {Y}-{m}-{d} prints
  // 2026-02-01 and ${(b)yyyyMMddHHmmss} prints 20260201041500, while {utc:YmdHMS} stays
  // 20260131201500.
  const QTimeZone utcPlus8(8 * 3600);
  for (const Row& row : rows) {
    // The header goes second. A channel kind overrides a header kind, as the last row shows, and a
    // header kind fills in when the channel has none. A correction of "+1" moves the xc local time
    // from 04-15 to 05-15.
    const Catchup catchup = resolveCatchup(row.channel, row.header);
    EXPECT_EQ(archiveAddress(catchup, row.live, kProgramme, utcPlus8), row.archive) << row.what;
  }
}

TEST(Catchup, AsksOnlyForWhatTheArchiveHolds) {
  // An archive depth of two days, counted back from now.
  const Catchup twoDays = resolveCatchup({.kind = "shift", .days = "2"});
  const QTimeZone utc = QTimeZone::utc();
  // Older than the archive, or not yet aired: nothing to ask for.
  EXPECT_FALSE(archiveAddress(twoDays, "http://h/ch",
                              {kNow - 2 * 86400 - 1, kNow - 2 * 86400 + 600, kNow}, utc));
  // The boundary is inclusive. A start exactly two days before now still gets an address, while
  // one second earlier does not.
  EXPECT_TRUE(archiveAddress(twoDays, "http://h/ch",
                             {kNow - 2 * 86400, kNow - 2 * 86400 + 600, kNow}, utc));
  // A programme that starts after now has not aired, so no address is built.
  EXPECT_FALSE(archiveAddress(twoDays, "http://h/ch", {kNow + 60, kNow + 600, kNow}, utc));
  // A programme still airing is asked for up to now.
  const Catchup whole = resolveCatchup({.kind = "default", .source = "http://a/{utc}/{duration}"});
  // The end lies past now, so {duration} is now minus start, 600 seconds, rather than the
  // scheduled 1800.
  EXPECT_EQ(archiveAddress(whole, "http://h/ch", {kNow - 600, kNow + 1200, kNow}, utc),
            QString("http://a/%1/600").arg(kNow - 600));
  // A programme without an end is asked for an hour.
  EXPECT_EQ(archiveAddress(whole, "http://h/ch", {kNow - 7200, 0, kNow}, utc),
            QString("http://a/%1/3600").arg(kNow - 7200));
}

// Kind text is matched after trimming and regardless of case, and "timeshift" reads as Shift.
// Depth defaults to 7 days when absent. A non-numeric days text falls back to legacyDays, so "x"
// plus "4" gives 4. "disabled", or a depth with no kind, gives None with 0 days. A query-form
// source with no kind reads as Append.
TEST(Catchup, ReadsTheDepthAndKindAsProvidersWriteThem) {
  struct Case {
    CatchupAttributes attributes;
    Catchup::Kind kind;
    int days;
  };
  const Case cases[] = {
      {{.kind = " Flussonic ", .days = "5"}, Catchup::Kind::Flussonic, 5},
      {{.kind = "timeshift"}, Catchup::Kind::Shift, 7},
      {{.kind = "append", .days = "x", .legacyDays = "4"}, Catchup::Kind::Append, 4},
      {{.kind = "disabled", .days = "3"}, Catchup::Kind::None, 0},
      {{.days = "3"}, Catchup::Kind::None, 0},
      {{.source = "?utc={utc}"}, Catchup::Kind::Append, 7},
  };
  for (const Case& c : cases) {
    const Catchup catchup = resolveCatchup(c.attributes);
    // The failure message names the kind text, which is empty for cases without one.
    EXPECT_EQ(catchup.kind, c.kind) << c.attributes.kind.toStdString();
    EXPECT_EQ(catchup.days, c.days) << c.attributes.kind.toStdString();
  }
}

}  // namespace
}  // namespace velmaro
