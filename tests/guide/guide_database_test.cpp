/*
 * Tests the guide database end to end: importText feeds XMLTV text through XmltvReader into a
 * GuideWriter, finishes it with source info and reopens the file as a GuideSource, while other
 * tests drive GuideWriter directly or build raw SQLite files. Queries go through the source's
 * matcher to get a channel row, then through nowNext, programmes, icon and lastStop. A writer
 * never finished, or a file with an unknown user_version, must not open as a guide. A version 1
 * file must be migrated on open and still read the same on a later open.
 */
#include "guide/guide_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

// Imports into guide.sqlite in the given folder and returns the opened source, or null if feeding,
// finishing the reader or finishing the writer fails. The reader keeps programmes from 12 hours
// before kNoon to 7 days after it, so every time used by these tests lies inside that window. The
// writer is finished only after the reader reports Done, and the file is opened only after that.
std::unique_ptr<GuideSource> importText(const QTemporaryDir& folder, const std::string& text) {
  const QString path = folder.filePath("guide.sqlite");
  GuideWriter writer(path);
  XmltvReader reader(writer, kNoon - 12 * 3600, kNoon + 7 * 86400);
  if (!reader.feed(text) || reader.finish() != XmltvReader::Status::Done) return nullptr;
  // The source info written here is what readGuideSourceInfo and info() read back later; its
  // import time is kNoon.
  if (!writer.finish({"http://127.0.0.1/g.xml", "", "", kNoon})) return nullptr;
  return GuideSource::open(path);
}

// Looks a channel up by id alone, with both name arguments empty. -1 stands for no match, which
// callers rule out with ASSERT_GE before using the row.
qint64 channelOf(const GuideSource& source, const QString& id) {
  return source.matcher().match(id, {}, {}).value_or(-1);
}

TEST(GuideDatabase, DuplicatesOverlapsMidnightAndMissingStops) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto source = importText(
      folder,
      "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
      // 23:30-00:30 in +0100 is 22:30-23:30 UTC, across midnight where it is shown.
      "<programme start=\"20261216233000 +0100\" stop=\"20261217003000 +0100\" channel=\"a\">"
      "<title>late film</title></programme>"
      "<programme start=\"20261216233000 +0100\" stop=\"20261216235000 +0100\" channel=\"a\">"
      "<title>duplicate start</title></programme>"
      "<programme start=\"20261216230000 +0000\" stop=\"20261216233000 +0000\" channel=\"a\">"
      "<title>overlapping news</title></programme>"
      "<programme start=\"20261216233000 +0000\" channel=\"a\"><title>no stop</title></programme>"
      "<programme start=\"20261217010000 +0000\" stop=\"20261217020000 +0000\" channel=\"a\">"
      "<title>night</title></programme>"
      // A programme of a channel the guide never declared still counts.
      "<programme start=\"20261216110000 +0000\" stop=\"20261216130000 +0000\" channel=\"b\">"
      "<title>undeclared</title></programme></tv>");
  ASSERT_TRUE(source);
  const qint64 a = channelOf(*source, "a");
  ASSERT_GE(a, 0);
  // 22:40 UTC: kNoon is 12:00, plus 10 hours 40 minutes.
  const qint64 twentyTwoForty = kNoon + 10 * 3600 + 40 * 60;
  // The last stop is the end of "night", 02:00 UTC the next day (kNoon + 14 h). The dropped
  // duplicate and channel b both end earlier.
  EXPECT_EQ(source->lastStop(), kNoon + 14 * 3600);

  // Runs every check twice: once with each query on its own, and once between holdReads and
  // releaseReads. The answers must be the same both times.
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "reads held" : "each read on its own");
    if (held) source->holdReads();
    // At 22:40 the late film (22:30-23:30 UTC) is on. Its duplicate start of 22:30 was dropped, so
    // only three later programmes remain although five were asked for.
    NowNext at = source->nowNext(a, twentyTwoForty, 5);
    ASSERT_TRUE(at.now.has_value());
    EXPECT_EQ(at.now->title, "late film");
    ASSERT_EQ(at.next.size(), 3);
    EXPECT_EQ(at.next[0].title, "overlapping news");
    EXPECT_EQ(at.next[1].title, "no stop");
    EXPECT_EQ(at.next[1].stop, kNoon + 13 * 3600);  // runs until "night" starts
    EXPECT_EQ(at.next[2].title, "night");

    // Both run at 23:10 UTC; the one that began last is on.
    EXPECT_EQ(source->nowNext(a, kNoon + 11 * 3600 + 600, 0).now->title, "overlapping news");
    // At 23:30 the film and the news both reach their stop, which is no longer part of them. "no
    // stop" begins then, so it is on.
    EXPECT_EQ(source->nowNext(a, kNoon + 11 * 3600 + 1800, 0).now->title, "no stop");
    // At 02:00 "night" has just ended and nothing follows on channel a, so now is empty.
    EXPECT_FALSE(source->nowNext(a, kNoon + 14 * 3600, 1).now.has_value());
    // Channel b has a row though it was never declared, and its 11:00-13:00 programme is on at
    // noon.
    EXPECT_EQ(source->nowNext(channelOf(*source, "b"), kNoon, 0).now->title, "undeclared");
    source->releaseReads();
  }
}

// The end of the last programme and the longest one are measured while the
// guide is written; a programme dropped as a duplicate start counts for
// neither, and one without a stop counts once it has one.
TEST(GuideDatabase, LastStopAndLongestProgrammeOfTheWrittenGuide) {
  // Each case is one guide of channel a, with its expected lastStop and a probe time that lies
  // inside only the longest programme.
  struct Case {
    const char* what;
    std::string programmes;
    qint64 lastStop;
    qint64 insideLongest;  // a time only the longest programme runs at
    const char* longestTitle;
  };
  // Builds one programme of channel a; an empty stop string leaves the stop attribute out.
  const auto programme = [](const char* start, const char* stop, const char* title) {
    return std::string("<programme start=\"") + start + "\"" +
           (*stop ? std::string(" stop=\"") + stop + "\"" : std::string()) +
           " channel=\"a\"><title>" + title + "</title></programme>";
  };
  // In the first case the stops are 13:00 and 14:00 UTC, so lastStop is kNoon + 2 h and 11:30 lies
  // only in "three hours". In the second, the duplicate ending the next day is dropped, so the
  // last stop stays at 12:30. In the third, "no stop" gets 12:00, the next start, which makes it
  // six hours long around the probe at 09:00.
  const Case cases[] = {
      {"every stop given",
       programme("20261216100000 +0000", "20261216130000 +0000", "three hours") +
           programme("20261216130000 +0000", "20261216140000 +0000", "one hour"),
       kNoon + 2 * 3600, kNoon - 1800, "three hours"},
      {"a duplicate start's longer stop is dropped with it",
       programme("20261216110000 +0000", "20261216120000 +0000", "first") +
           programme("20261216110000 +0000", "20261217120000 +0000", "duplicate") +
           programme("20261216120000 +0000", "20261216123000 +0000", "second"),
       kNoon + 1800, kNoon - 1800, "first"},
      {"a missing stop is the next start",
       programme("20261216060000 +0000", "", "no stop") +
           programme("20261216120000 +0000", "20261216130000 +0000", "after"),
       kNoon + 3600, kNoon - 3 * 3600, "no stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each case gets its own folder, so no guide file carries over from one case to the next.
    const auto source = importText(folder, "<tv>" + c.programmes + "</tv>");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->lastStop(), c.lastStop);
    // The probe starts hours after the longest programme began. Finding that programme shows the
    // query reaches back far enough to cover its length.
    const QList<GuideProgramme> found =
        source->programmes(channelOf(*source, "a"), c.insideLongest, c.insideLongest + 60);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].title, c.longestTitle);
  }
}

TEST(GuideDatabase, AnUnfinishedFileIsNoGuide) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  {
    // The writer goes out of scope without finish, so the file is left unfinished.
    GuideWriter writer(path);
    writer.channel({"a", {"A"}, {}});
  }
  // An unfinished file does not open, and reading its source info yields an empty address.
  EXPECT_FALSE(GuideSource::open(path));
  EXPECT_EQ(readGuideSourceInfo(path).address, "");
}

// Sets only channel id, times and title; every other field keeps its default.
GuideProgramme programmeOf(const QString& channel, qint64 start, qint64 stop,
                           const QString& title) {
  GuideProgramme programme;
  programme.channelId = channel;
  programme.start = start;
  programme.stop = stop;
  programme.title = title;
  return programme;
}

TEST(GuideDatabase, ChannelsDeclaredTwiceOrLateKeepIconAndEveryName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  {
    GuideWriter writer(path);
    // Programmes first: their channel has a row before its declaration.
    writer.programme(programmeOf("late", kNoon, kNoon + 60, "p"));
    // The late declaration adds its name and icon to the row that the programme above already
    // created.
    writer.channel({"late", {"Late One"}, "http://127.0.0.1/late.png"});
    writer.channel({"twice", {"Twice A"}, "http://127.0.0.1/twice.png"});
    // The second declaration has no icon. It adds its name to the same channel and keeps the first
    // declaration's icon.
    writer.channel({"twice", {"Twice B"}, {}});
    // The declared id has blanks around it and the programme's id has a trailing space; both trim
    // to "spaced" and meet on one row.
    writer.channel({" spaced\t", {"Spaced"}, {}});
    writer.programme(programmeOf("spaced ", kNoon, kNoon + 60, "spaced show"));
    ASSERT_TRUE(writer.finish({"http://127.0.0.1/g.xml", "", "", kNoon}));
  }
  const auto source = GuideSource::open(path);
  ASSERT_TRUE(source);
  struct Case {
    const char* what;
    QString name;
    QString id;
    QString icon;
  };
  const Case cases[] = {
      {"declared after its programmes", "Late One", "late", "http://127.0.0.1/late.png"},
      {"first declaration", "Twice A", "twice", "http://127.0.0.1/twice.png"},
      {"second declaration", "Twice B", "twice", "http://127.0.0.1/twice.png"},
      {"id trimmed", "Spaced", "spaced", ""},
  };
  // Each name must find the same row as its id, and that row must carry the expected icon.
  for (const Case& c : cases) {
    const auto byName = source->matcher().match({}, {}, c.name);
    ASSERT_TRUE(byName.has_value()) << c.what;
    EXPECT_EQ(byName, source->matcher().match(c.id, {}, {})) << c.what;
    EXPECT_EQ(source->icon(*byName), c.icon) << c.what;
  }
  const qint64 spaced = channelOf(*source, "spaced");
  EXPECT_TRUE(source->hasProgrammes(spaced));
  EXPECT_EQ(source->nowNext(spaced, kNoon, 0).now->title, "spaced show");
  // "twice" was declared but never given programmes.
  EXPECT_FALSE(source->hasProgrammes(channelOf(*source, "twice")));
  // The only programmes run from kNoon to kNoon + 60, so that is the last stop.
  EXPECT_EQ(source->lastStop(), kNoon + 60);
}

TEST(GuideDatabase, ProgrammesOfAChannelBetweenTwoTimesWithTheirDetails) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  {
    GuideWriter writer(path);
    writer.channel({"a", {"A"}, {}});
    // 13 days back, a whole-day event from 06:00, then hourly from noon.
    writer.programme(programmeOf("a", kNoon - 13 * 86400, kNoon - 13 * 86400 + 3600, "old"));
    // marathon runs from 06:00 to 06:00 the next day, so it overlaps every later span in the cases
    // below.
    writer.programme(programmeOf("a", kNoon - 6 * 3600, kNoon + 18 * 3600, "marathon"));
    GuideProgramme detailed = programmeOf("a", kNoon, kNoon + 3600, "news");
    detailed.subTitle = "midday";
    detailed.description = "what happened";
    detailed.categories = {"News", "Current affairs"};
    detailed.episode = "S1 E5";
    detailed.icon = "http://127.0.0.1/news.png";
    writer.programme(detailed);
    writer.programme(programmeOf("a", kNoon + 3600, kNoon + 7200, "film"));
    ASSERT_TRUE(writer.finish({"http://127.0.0.1/g.xml", "", "", kNoon}));
  }
  const auto source = GuideSource::open(path);
  ASSERT_TRUE(source);
  const qint64 a = channelOf(*source, "a");
  struct Case {
    const char* what;
    qint64 from, to;
    QStringList titles;
  };
  // Spans are half-open. news stops at 13:00, so the span from 13:00 holds marathon and film but
  // not news, and a span with equal ends holds nothing. Results come in start order, so marathon
  // comes first.
  const Case cases[] = {
      {"long programme begun hours before", kNoon + 1800, kNoon + 3600, {"marathon", "news"}},
      {"half-open at the end", kNoon + 3600, kNoon + 7200, {"marathon", "film"}},
      {"past kept for days", kNoon - 13 * 86400, kNoon - 13 * 86400 + 60, {"old"}},
      {"nothing then", kNoon - 12 * 86400, kNoon - 11 * 86400, {}},
      {"empty span", kNoon, kNoon, {}},
  };
  for (const Case& c : cases) {
    QStringList titles;
    for (const GuideProgramme& programme : source->programmes(a, c.from, c.to)) {
      titles << programme.title;
    }
    EXPECT_EQ(titles, c.titles) << c.what;
  }
  // At noon both marathon and news run; news starts later, so it comes second, and all of its
  // details are read back.
  const QList<GuideProgramme> noon = source->programmes(a, kNoon, kNoon + 1);
  ASSERT_EQ(noon.size(), 2);
  const GuideProgramme& news = noon[1];
  EXPECT_EQ(news.start, kNoon);
  EXPECT_EQ(news.stop, kNoon + 3600);
  EXPECT_EQ(news.subTitle, "midday");
  EXPECT_EQ(news.description, "what happened");
  EXPECT_EQ(news.categories, (QStringList{"News", "Current affairs"}));
  EXPECT_EQ(news.episode, "S1 E5");
  EXPECT_EQ(news.icon, "http://127.0.0.1/news.png");
  // A field that was never written comes back empty.
  EXPECT_TRUE(noon[0].categories.isEmpty());
}

// A guide file as the first version of the guide wrote it.
bool writeVersionOneFile(const QString& path) {
  // Builds a schema with no description, subtitle or category columns, marked user_version 1. The
  // two programmes of channel row 1 run from kNoon - 3600 to kNoon + 3600 and on to kNoon + 5400.
  // exec runs only when open succeeded, and the handle is closed either way.
  sqlite3* db = nullptr;
  const bool written =
      sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
      sqlite3_exec(
          db,
          "CREATE TABLE channel(row INTEGER PRIMARY KEY, id TEXT NOT NULL, icon TEXT NOT NULL);"
          "CREATE TABLE name(channel INTEGER NOT NULL, name TEXT NOT NULL);"
          "CREATE TABLE programme(channel INTEGER NOT NULL, start INTEGER NOT NULL,"
          " stop INTEGER NOT NULL, title TEXT NOT NULL, PRIMARY KEY(channel, start)) WITHOUT ROWID;"
          "CREATE TABLE source(address TEXT NOT NULL, etag TEXT NOT NULL,"
          " last_modified TEXT NOT NULL, imported_at INTEGER NOT NULL);"
          "INSERT INTO channel VALUES(1, 'a', 'http://127.0.0.1/a.png');"
          "INSERT INTO name VALUES(1, 'A');"
          "INSERT INTO programme VALUES(1, 1797418800, 1797426000, 'two hours');"
          "INSERT INTO programme VALUES(1, 1797426000, 1797427800, 'half an hour');"
          "INSERT INTO source VALUES('http://127.0.0.1/g.xml', '\"v1\"', '', 1797420000);"
          "PRAGMA user_version=1;",
          nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return written;
}

TEST(GuideDatabase, AFileOfTheFirstVersionIsMigratedOnOpen) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  ASSERT_TRUE(writeVersionOneFile(path));
  // The source info can be read before any migration has run.
  EXPECT_EQ(readGuideSourceInfo(path).etag, "\"v1\"");
  for (int open = 0; open < 2; ++open) {  // migrated once, then current
    const auto source = GuideSource::open(path);
    ASSERT_TRUE(source) << open;
    EXPECT_EQ(source->info().importedAt, 1797420000);
    // 1797427800 is the stop of "half an hour", the later of the two programmes.
    EXPECT_EQ(source->lastStop(), 1797427800);
    const qint64 a = channelOf(*source, "A");
    EXPECT_EQ(source->icon(a), "http://127.0.0.1/a.png");
    // At kNoon the "two hours" programme, which began an hour earlier, is on.
    EXPECT_EQ(source->nowNext(a, kNoon, 1).now->title, "two hours");
    // The longest programme was measured: a range inside it finds it.
    const QList<GuideProgramme> inside = source->programmes(a, kNoon + 3000, kNoon + 3100);
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0].title, "two hours");
    // The old schema had no description, so the migrated programme has an empty one.
    EXPECT_EQ(inside[0].description, "");
  }
  // After both opens, the file's user_version must equal the current schema version.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), kGuideSchemaVersion);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST(GuideDatabase, AFileOfAnUnknownVersionIsNoGuide) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  // A file SQLite can open but marked user_version 99 must be refused, both by open and by
  // migrateGuideFile.
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version=99;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(GuideSource::open(path));
  EXPECT_FALSE(migrateGuideFile(path));
}

}  // namespace
}  // namespace velmaro
