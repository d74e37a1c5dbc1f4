/*
 * Checks the JSON readers of Channel, ChannelList, MyChannelList and User. Each fromJson returns
 * an empty optional when a known field has the wrong JSON type, and otherwise fills the record.
 * Fields it does not know are ignored. The object helper parses a literal and reports a parse
 * error as a test failure, so a malformed literal cannot pass as an empty object.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "model/channel.h"
#include "model/user.h"

namespace velmaro {
namespace {

// On a parse error this still returns, giving an empty object after the failed EXPECT.
QJsonObject object(const char* json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

// "urls" is one text split on commas with nothing trimmed: empty pieces and spaces are kept, and
// "," gives two empty strings. An empty or missing text gives no addresses at all.
TEST(ChannelRecords, UrlsSplitting) {
  struct Case {
    const char* json;
    QStringList urls;
  };
  const Case cases[] = {
      {R"({"name":"A","group":"G","urls":"http://a"})", {"http://a"}},
      {R"({"name":"A","urls":"http://a,http://b"})", {"http://a", "http://b"}},
      {R"({"name":"A","urls":"http://a,,http://b"})", {"http://a", "", "http://b"}},
      {R"({"name":"A","urls":" http://a , x"})", {" http://a ", " x"}},
      {R"({"name":"A","urls":","})", {"", ""}},
      {R"({"name":"A","urls":""})", {}},
      {R"({"name":"A"})", {}},
  };
  for (const Case& c : cases) {
    const std::optional<Channel> channel = Channel::fromJson(object(c.json));
    ASSERT_TRUE(channel) << c.json;
    EXPECT_EQ(channel->urls, c.urls) << c.json;
  }
}

// Channels with no address are dropped from a list, but the list itself is kept even when none
// remain or "channels" is missing. A missing list name stays an empty optional.
TEST(ChannelRecords, GroupDropsChannelsWithoutAddressButStays) {
  const auto list = ChannelList::fromJson(
      object(R"({"name":"News","channels":[{"name":"A","group":"News","urls":""},)"
             R"({"name":"B","group":"News","urls":"http://b"},{"name":"C"}]})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->name, QStringLiteral("News"));
  ASSERT_EQ(list->channels.size(), 1);
  EXPECT_EQ(list->channels[0].name, QStringLiteral("B"));
  EXPECT_EQ(list->channels[0].group, QStringLiteral("News"));

  const auto empty = ChannelList::fromJson(object(R"({"name":"Empty","channels":[{"urls":""}]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->channels.isEmpty());
  const auto noChannels = ChannelList::fromJson(object(R"({"name":"Bare"})"));
  ASSERT_TRUE(noChannels);
  EXPECT_TRUE(noChannels->channels.isEmpty());
  const auto unnamed = ChannelList::fromJson(object(R"({"channels":[]})"));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->name.has_value());
}

// One wrongly typed field anywhere, including urls given as an array, fails the whole list.
TEST(ChannelRecords, WrongJsonTypesFail) {
  const char* bad[] = {
      R"({"name":5,"channels":[]})",
      R"({"name":"G","channels":{}})",
      R"({"name":"G","channels":[1]})",
      R"({"name":"G","channels":[{"name":"A","urls":["http://a"]}]})",
      R"({"name":"G","channels":[{"name":true,"urls":"http://a"}]})",
      R"({"name":"G","channels":[{"group":{},"urls":"http://a"}]})",
  };
  for (const char* json : bad) EXPECT_FALSE(ChannelList::fromJson(object(json))) << json;
}

// share_code is read as text whatever its JSON type: strings keep leading zeros and integers print
// as digits. 9007199254740991, the largest integer a double holds exactly, keeps every digit. null
// or absence reads as "null" and true as "true". from and state default to 0.
TEST(PlaySourceRecord, ShareCodeTextAndDefaults) {
  struct Case {
    const char* json;
    QString shareCode;
    int from;
    int state;
  };
  const Case cases[] = {
      {R"({"id":"1","name":"n","share_code":"0042","from":2,"state":1})", "0042", 2, 1},
      {R"({"id":"1","name":"n","share_code":123456})", "123456", 0, 0},
      {R"({"id":"1","name":"n","share_code":9007199254740991})", "9007199254740991", 0, 0},
      {R"({"id":"1","name":"n","share_code":null,"from":3})", "null", 3, 0},
      {R"({"id":"1","name":"n"})", "null", 0, 0},
      {R"({"id":"1","name":"n","share_code":true})", "true", 0, 0},
  };
  for (const Case& c : cases) {
    const auto source = MyChannelList::fromJson(object(c.json));
    ASSERT_TRUE(source) << c.json;
    EXPECT_EQ(source->share_code, c.shareCode) << c.json;
    EXPECT_EQ(source->from, c.from) << c.json;
    EXPECT_EQ(source->state, c.state) << c.json;
  }
  // The unknown "extra" array is ignored, and every known text field is filled.
  const auto full = MyChannelList::fromJson(
      object(R"({"id":"a1","user_id":"u9","from":1,"name":"TV","url":"http://x/l.m3u",)"
             R"("content":"c","share_code":77,"state":4,"extra":[1]})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->id, "a1");
  EXPECT_EQ(full->user_id, "u9");
  EXPECT_EQ(full->name, "TV");
  EXPECT_EQ(full->url, "http://x/l.m3u");
  EXPECT_EQ(full->content, "c");
}

// id must be text, from and state must be whole numbers (1.5 fails), and name and url must be
// text.
TEST(PlaySourceRecord, WrongJsonTypesFail) {
  const char* bad[] = {
      R"({"id":1,"name":"n"})",   R"({"id":"1","name":["n"]})", R"({"id":"1","from":"1"})",
      R"({"id":"1","from":1.5})", R"({"id":"1","state":{}})",   R"({"id":"1","url":false})",
  };
  for (const char* json : bad) EXPECT_FALSE(MyChannelList::fromJson(object(json))) << json;
}

// Unknown fields such as token are ignored, a numeric id fails, and a null account reads as an
// empty QString.
TEST(UserRecord, ReadsIdAndAccountIgnoringOthers) {
  const auto user = User::fromJson(object(R"({"id":"f3a9","account":"a@b.co","token":"x","n":1})"));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, "f3a9");
  EXPECT_EQ(user->account, "a@b.co");
  EXPECT_FALSE(User::fromJson(object(R"({"id":12,"account":"a@b.co"})")));
  const auto nullAccount = User::fromJson(object(R"({"id":"1","account":null})"));
  ASSERT_TRUE(nullAccount);
  EXPECT_EQ(nullAccount->account, QString());
}

}  // namespace
}  // namespace velmaro
