#include "guide/guide_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velmaro {
namespace {

// 2026-12-16 12:00:00 UTC
constexpr qint64 kNoon = 1797422400;

std::unique_ptr<GuideSource> importText(const QTemporaryDir& folder, const std::string& text) {
  const QString path = folder.filePath("guide.sqlite");
  GuideWriter writer(path);
  XmltvReader reader(writer, kNoon - 12 * 3600, kNoon + 7 * 86400);
  if (!reader.feed(text) || reader.finish() != XmltvReader::Status::Done) return nullptr;
  if (!writer.finish({"http://127.0.0.1/g.xml", "", "", kNoon})) return nullptr;
  return GuideSource::open(path);
}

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
  const qint64 twentyTwoForty = kNoon + 10 * 3600 + 40 * 60;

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
  EXPECT_EQ(source->nowNext(a, kNoon + 11 * 3600 + 1800, 0).now->title, "no stop");
  EXPECT_FALSE(source->nowNext(a, kNoon + 14 * 3600, 1).now.has_value());
  EXPECT_EQ(source->nowNext(channelOf(*source, "b"), kNoon, 0).now->title, "undeclared");
}

TEST(GuideDatabase, AnUnfinishedFileIsNoGuide) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("guide.sqlite");
  {
    GuideWriter writer(path);
    writer.channel({"a", {"A"}, {}});
  }
  EXPECT_FALSE(GuideSource::open(path));
  EXPECT_EQ(readGuideSourceInfo(path).address, "");
}

}  // namespace
}  // namespace velmaro
