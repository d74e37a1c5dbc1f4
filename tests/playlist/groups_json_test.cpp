/*
 * These tests check readGroupsJson against a reference reading made with QJsonDocument and
 * ChannelList::fromJson. Across a parameterized table, both readers must agree on whether each
 * text is accepted. For accepted texts, describe() must give the expected records and the same
 * text for both readers. Further tests round-trip a cached form made with aesEncode through
 * decodeCachedGroups and reject cached forms that are empty, not base64 or truncated. A final test
 * checks that both readers refuse nesting 2000 arrays deep.
 */
#include "model/groups_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "model/cipher_text.h"
#include "records_text.h"
#include "support/build_cipher.h"
#include "velmaro/crypto.h"

namespace velmaro {
namespace {

// The reference reading: QJsonDocument and the records' own fromJson.
std::optional<QList<ChannelList>> readThroughQt(const std::string& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  // The reference rejects the whole text on any parse error, a top level that is not an array, a
  // non-object element or a record fromJson refuses. There is no partial result.
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<ChannelList> lists;
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) return std::nullopt;
    auto list = ChannelList::fromJson(value.toObject());
    if (!list) return std::nullopt;
    lists.push_back(std::move(*list));
  }
  return lists;
}

// reads says whether both readers must accept json. records is only compared when it is true.
struct ReadCase {
  const char* what;
  std::string json;
  bool reads;
  const char* records;  // describe() of the result
};

// This makes gtest print a case by its description instead of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, FollowsTheRecordRulesLikeQtsReader) {
  const ReadCase& c = GetParam();
  const auto fast = readGroupsJson(c.json);
  const auto reference = readThroughQt(c.json);
  // Acceptance is asserted for both readers before any records are compared.
  ASSERT_EQ(fast.has_value(), c.reads) << c.what;
  ASSERT_EQ(reference.has_value(), c.reads) << c.what;
  if (!c.reads) return;
  EXPECT_EQ(test::describe(*fast).toStdString(), c.records) << c.what;
  EXPECT_EQ(test::describe(*fast), test::describe(*reference)) << c.what;
}

// The cases pin down rules the two readers share. A later duplicate key wins, even over a value of
// the wrong type. Empty urls drops its channel but keeps the group. Addresses are split on commas
// without trimming. An unknown escape such as \q keeps its character. Absent values are described
// as "absent".
INSTANTIATE_TEST_SUITE_P(
    GroupsJson, ReadTable,
    ::testing::Values(
        ReadCase{"plain", R"([{"name":"G","channels":[{"name":"A","group":"G","urls":"x,y"}]}])",
                 true, "group \"G\"\n  channel \"A\" in \"G\": [x|y]\n"},
        ReadCase{"empty urls drops the channel, the group stays",
                 R"([{"name":"G","channels":[{"name":"A","group":"G","urls":""},{"name":"B"}]}])",
                 true, "group \"G\"\n"},
        ReadCase{"two commas give an empty middle address, no trimming",
                 R"([{"name":"G","channels":[{"name":"A","urls":" a,,b "}]}])", true,
                 "group \"G\"\n  channel \"A\" in absent: [ a||b ]\n"},
        ReadCase{"absent channels and null name", R"([{"name":null},{}])", true,
                 "group absent\ngroup absent\n"},
        ReadCase{
            "unknown keys of any shape are skipped, escapes decoded",
            R"( [ {"x":[1,{"y":null},true,-2.5e3],"name":"\u592e\"\\\/\n","channels":[{"name":"\ud83d\ude00","urls":"u","tvg":{"a":[]}}]} ] )",
            true, "group \"央\"\\/\n\"\n  channel \"😀\" in absent: [u]\n"},
        ReadCase{"a later key of the same name wins",
                 R"([{"name":1,"name":"G","channels":5,"channels":[{"urls":"a","urls":"b"}]}])",
                 true, "group \"G\"\n  channel absent in absent: [b]\n"},
        ReadCase{"number where text belongs",
                 R"([{"name":"G","channels":[{"name":7,"urls":"a"}]}])", false, ""},
        ReadCase{"urls as an array", R"([{"channels":[{"urls":["a"]}]}])", false, ""},
        ReadCase{"channels as an object", R"([{"channels":{}}])", false, ""},
        ReadCase{"not an array", R"({"name":"G"})", false, ""},
        ReadCase{"element not an object", R"([1])", false, ""},
        ReadCase{"trailing comma", R"([{"name":"G"},])", false, ""},
        ReadCase{"text after the array", R"([]x)", false, ""},
        ReadCase{"cut short", R"([{"name":"G","channels":[{"name":"A")", false, ""},
        ReadCase{"unknown escape kept as the character", R"([{"name":"\q"}])", true,
                 "group \"q\"\n"},
        ReadCase{"invalid UTF-8", "[{\"name\":\"\xff\"}]", false, ""},
        ReadCase{"leading zero", R"([{"x":01}])", false, ""},
        ReadCase{"empty text", "", false, ""}));

TEST(GroupsJson, DecodesTheCachedFormAndRefusesWhatDoesNotDecipher) {
  const std::string json =
      R"([{"name":"卫视","channels":[{"name":"湖南卫视","group":"卫视","urls":"http://a,http://b"}]}])";
  // The stored form is made with the same build cipher that decoding uses, so the text should come
  // back as the original JSON.
  const QString stored = aesEncode(test::buildCipher(), QString::fromStdString(json));
  const auto groups = decodeCachedGroups(stored, test::buildCipher());
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(
      test::describe(*groups),
      QStringLiteral("group \"卫视\"\n  channel \"湖南卫视\" in \"卫视\": [http://a|http://b]\n"));
  // These cover an empty string, text that is not base64, and a correctly enciphered but truncated
  // JSON, all of which must give no groups.
  EXPECT_FALSE(decodeCachedGroups(QString(), test::buildCipher()).has_value());
  EXPECT_FALSE(decodeCachedGroups(QStringLiteral("not base64!"), test::buildCipher()).has_value());
  EXPECT_FALSE(decodeCachedGroups(aesEncode(test::buildCipher(), QStringLiteral("[{\"name\":")),
                                  test::buildCipher())
                   .has_value());
}

TEST(GroupsJson, NestingDeeperThanQtAcceptsFails) {
  // This puts 2000 nested arrays inside one element's unknown key. Both readers must refuse it.
  const std::string deep = "[{\"x\":" + std::string(2000, '[') + std::string(2000, ']') + "}]";
  EXPECT_FALSE(readGroupsJson(deep).has_value());
  EXPECT_FALSE(readThroughQt(deep).has_value());
}

}  // namespace
}  // namespace velmaro
