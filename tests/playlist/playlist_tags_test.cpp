/*
 * Checks the tag data the parser gathers beside its groups: guide addresses and shift from the
 * "#EXTM3U" header, and per-channel ids, names, logos, shifts and archive attributes. Each test
 * parses first, then serializes with playlistTagsJson(parser) and reads the result back with
 * readPlaylistTags, so every check crosses both directions of the JSON. tvgShiftSeconds is tested
 * on its own texts. The tests also check that tags leave the groups JSON unchanged, and how the
 * encoded tags travel through the preference store: written by getChannelsAndCache, staged by
 * getChannelListsForRefresh, and moved by PlaylistCache::acceptRefresh.
 */
#include "model/playlist_tags.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

#include "context/app_context.h"
#include "model/cipher_text.h"
#include "model/playlist_cache.h"
#include "model/playlist_parser.h"
#include "model/preference_store.h"
#include "playlist/playlist_channels.h"
#include "support/build_cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

constexpr std::string_view kUndefined = "undefined-group";

// The header uses CRLF and lists guides with a space after a comma and a trailing comma. Two
// entries share the name "One" with different ids, "Plain" carries no tag attribute, and "Two
// (backup)" has an empty logo and a tvg-name.
const std::string kTagged =
    "#EXTM3U url-tvg=\"http://127.0.0.1:1/a.xml, http://127.0.0.1:1/b.xml.gz,\"\r\n"
    "#EXTINF:-1 tvg-id=\"one.de\" tvg-name=\"One HD\" tvg-logo=\"http://127.0.0.1:1/1.png\" "
    "group-title=\"News\",One\n"
    "http://s/1\n"
    "#EXTINF:-1 tvg-id=\"other.id\" group-title=\"News\",One\n"
    "http://s/1b\n"
    "#EXTINF:-1 group-title=\"News\",Plain\n"
    "http://s/2\n"
    "#EXTINF:-1 tvg-logo=\"\" tvg-name=\"Two\",Two (backup)\n"
    "http://s/3\n";

TEST(PlaylistTags, FirstEntryOfEachChannelAndTheHeaderGuidesAreKept) {
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse(kTagged, kUndefined), PlaylistParser::Status::Groups);
  const PlaylistTags tags = readPlaylistTags(QByteArray::fromStdString(playlistTagsJson(parser)));
  // The header list is split at commas, each address is trimmed, and the empty piece after the
  // trailing comma is dropped, leaving two addresses.
  EXPECT_EQ(tags.guideAddresses,
            (QStringList{"http://127.0.0.1:1/a.xml", "http://127.0.0.1:1/b.xml.gz"}));
  // Fields are name, id, tvg-name, logo. Only the first "One" is kept, so its id is "one.de" and
  // not "other.id". "Plain" is absent because it carries no tag, and "Two (backup)" appears under
  // "Two" with the empty logo kept as empty.
  const QList<PlaylistTags::Channel> expected{
      {"One", "one.de", "One HD", "http://127.0.0.1:1/1.png"},
      {"Two", "", "Two", ""},
  };
  EXPECT_EQ(tags.channels, expected);
}

TEST(PlaylistTags, AlternativeHeaderAttributeAndPlaylistsWithoutTags) {
  struct Case {
    const char* what;
    std::string text;
    QStringList guides;
    bool hasTags;
  };
  // The third row writes the attributes in the order tvg-url, x-tvg-url, url-tvg, yet the expected
  // list runs a, b1, b2, c. The order therefore follows the attribute, not the header, and a
  // relative address stays as written. A header that is not the first line is not read, so that
  // list has no tags.
  const Case cases[] = {
      {"x-tvg-url",
       "#EXTM3U x-tvg-url=\"http://g/x.xml\"\n#EXTINF:-1,A\nhttp://a\n",
       {"http://g/x.xml"},
       true},
      {"tvg-url",
       "#EXTM3U tvg-url=\"http://g/t.xml,guide/rel.xml\"\n#EXTINF:-1,A\nhttp://a\n",
       {"http://g/t.xml", "guide/rel.xml"},
       true},
      {"all three, each with several",
       "#EXTM3U tvg-url=\"c.xml\" x-tvg-url=\"b1.xml,b2.xml\" url-tvg=\"a.xml\"\n"
       "#EXTINF:-1,A\nhttp://a\n",
       {"a.xml", "b1.xml", "b2.xml", "c.xml"},
       true},
      {"no attributes", "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n", {}, false},
      {"text form", "A,http://a\nB,News,http://b\n", {}, false},
      {"header not first", "#EXTINF:-1,A\nhttp://a\n#EXTM3U url-tvg=\"http://g\"\n", {}, false},
  };
  for (const Case& c : cases) {
    PlaylistParser parser(test::buildCipher());
    ASSERT_EQ(parser.parse(c.text, kUndefined), PlaylistParser::Status::Groups) << c.what;
    const std::string json = playlistTagsJson(parser);
    // An empty JSON string means "no tags". Reading it back must still give an empty guide list,
    // which the next check relies on.
    EXPECT_EQ(!json.empty(), c.hasTags) << c.what;
    EXPECT_EQ(readPlaylistTags(QByteArray::fromStdString(json)).guideAddresses, c.guides) << c.what;
  }
}

// The header shift stays text ("-1.5"). "Shifted" is kept for its shift alone, "Default" for its
// id, and "Untagged" is dropped.
TEST(PlaylistTags, ShiftsOfTheHeaderAndOfChannels) {
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse("#EXTM3U tvg-shift=\"-1.5\"\n"
                         "#EXTINF:-1 tvg-shift=\"+2\",Shifted\nhttp://a\n"
                         "#EXTINF:-1 tvg-id=\"b\",Default\nhttp://b\n"
                         "#EXTINF:-1,Untagged\nhttp://c\n",
                         kUndefined),
            PlaylistParser::Status::Groups);
  const PlaylistTags tags = readPlaylistTags(QByteArray::fromStdString(playlistTagsJson(parser)));
  EXPECT_EQ(tags.guideShift, "-1.5");
  const QList<PlaylistTags::Channel> expected{{"Shifted", "", "", "", "+2"},
                                              {"Default", "b", "", "", ""}};
  EXPECT_EQ(tags.channels, expected);

  struct Case {
    QString text;
    std::optional<qint64> seconds;
  };
  // tvgShiftSeconds reads hours and returns seconds: "-0.5" gives -1800, and " 5,5 " is trimmed
  // and reads the comma as a decimal point, so 5.5 × 3600 gives 19800. "0" gives 0, which differs
  // from no value; empty text, "two" and "1e9" give no value.
  const Case cases[] = {{"2", 7200},      {"+2", 7200},         {"-0.5", -1800},
                        {" 5,5 ", 19800}, {"", std::nullopt},   {"two", std::nullopt},
                        {"0", 0},         {"1e9", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(tvgShiftSeconds(c.text), c.seconds) << c.text.toStdString();
}

TEST(PlaylistTags, ArchiveAttributesOfTheHeaderAndOfChannels) {
  PlaylistParser parser(test::buildCipher());
  ASSERT_EQ(parser.parse("#EXTM3U catchup=\"shift\" catchup-days=\"3\"\n"
                         "#EXTINF:-1 catchup-type=\"flussonic\" catchup-days=\"5\" "
                         "catchup-correction=\"-1\" tvg-timeshift=\"9\",Fluss\nhttp://a\n"
                         "#EXTINF:-1 catchup=\"default\" "
                         "catchup-source=\"http://arc/a?s={utc}&d=${duration}\",Default\nhttp://b\n"
                         "#EXTINF:-1 timeshift=\"4\",Old\nhttp://c\n"
                         "#EXTINF:-1 tvg-rec=\"2\" tvg-shift=\"1\",Rec\nhttp://d\n"
                         "#EXTINF:-1,Untagged\nhttp://e\n",
                         kUndefined),
            PlaylistParser::Status::Groups);
  const PlaylistTags tags = readPlaylistTags(QByteArray::fromStdString(playlistTagsJson(parser)));
  // The header's catchup and catchup-days fill kind and days for the whole list.
  EXPECT_EQ(tags.catchup, (CatchupAttributes{.kind = "shift", .days = "3"}));
  // The sixth field holds the archive attributes. In Fluss, catchup-type fills kind; in this
  // fixture its tvg-timeshift leaves legacyDays empty. In Old, timeshift fills legacyDays; in Rec,
  // tvg-rec fills legacyDays while tvg-shift goes to the shift field.
  const QList<PlaylistTags::Channel> expected{
      {"Fluss", "", "", "", "", {.kind = "flussonic", .days = "5", .correction = "-1"}},
      {"Default",
       "",
       "",
       "",
       "",
       {.kind = "default", .source = "http://arc/a?s={utc}&d=${duration}"}},
      {"Old", "", "", "", "", {.legacyDays = "4"}},
      {"Rec", "", "", "", "1", {.legacyDays = "2"}}};
  EXPECT_EQ(tags.channels, expected);
  // Tags written before archives were read stay readable.
  EXPECT_EQ(readPlaylistTags(R"({"channels":[["A","a","","","+1"]]})").channels.value(0).tvgShift,
            "+1");
}

TEST(PlaylistTags, TagsDoNotChangeTheGroupsJson) {
  std::string plain = kTagged;
  for (const char* attribute :
       {" tvg-id=\"one.de\"", " tvg-name=\"One HD\"", " tvg-logo=\"http://127.0.0.1:1/1.png\"",
        " tvg-id=\"other.id\"", " tvg-logo=\"\"", " tvg-name=\"Two\""}) {
    // Each listed attribute, with its leading space, occurs once in kTagged and is erased there.
    // An attribute that is not found would make find return npos and erase throw
    // std::out_of_range.
    plain.erase(plain.find(attribute), std::strlen(attribute));
  }
  std::string withTags;
  std::string without;
  PlaylistParser parser(test::buildCipher());
  // The same parser parses twice, so the comparison also requires a second parse to replace what
  // the first one produced.
  parser.parse(kTagged, kUndefined);
  parser.writeGroupsJson(withTags);
  parser.parse(plain, kUndefined);
  parser.writeGroupsJson(without);
  EXPECT_EQ(withTags, without);
}

// Stored beside the groups, replaced with them and moved along when a
// refreshed playlist is accepted.
TEST(PlaylistTags, StoredBesideTheGroupsAndFollowARefresh) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  PreferenceStore store(folder.filePath("store.db"));
  ASSERT_TRUE(store.isOpen());
  // The context built from the build settings supplies the cipher under which the cached tags are
  // encoded and decoded.
  AppContext context(store, Settings::fromBuild(), std::nullopt);
  QByteArray content = QByteArray::fromStdString(kTagged);
  ASSERT_TRUE(getChannelsAndCache(store, context.messages(), context.cipher(),
                                  "http://127.0.0.1:1/list", content));
  // Two channels, One and Two, matching the tags read in the first test.
  EXPECT_EQ(
      decodeCachedTags(store.value(keys::cachedChannelTags), context.cipher()).channels.size(), 2);

  const QByteArray untagged = "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n";
  // A refresh with an untagged list stages no new tags. Only the tagged refresh that follows
  // writes cachedNewChannelTags, and accepting the refresh moves it into cachedChannelTags and
  // removes the staged key.
  ASSERT_TRUE(getChannelListsForRefresh(store, context.messages(), context.cipher(), untagged));
  EXPECT_FALSE(store.get(keys::cachedNewChannelTags).has_value());
  ASSERT_TRUE(getChannelListsForRefresh(store, context.messages(), context.cipher(), content));
  EXPECT_TRUE(store.get(keys::cachedNewChannelTags).has_value());
  ASSERT_TRUE(PlaylistCache(store, context.cipher()).acceptRefresh());
  EXPECT_FALSE(store.get(keys::cachedNewChannelTags).has_value());
  EXPECT_EQ(decodeCachedTags(store.value(keys::cachedChannelTags), context.cipher())
                .guideAddresses.size(),
            2);

  // Caching an untagged list from another address removes the stored tags, so tags from the
  // earlier list do not stay behind with the new groups.
  QByteArray plain = untagged;
  ASSERT_TRUE(getChannelsAndCache(store, context.messages(), context.cipher(),
                                  "http://127.0.0.1:1/other", plain));
  EXPECT_FALSE(store.get(keys::cachedChannelTags).has_value());
}

}  // namespace
}  // namespace velmaro
