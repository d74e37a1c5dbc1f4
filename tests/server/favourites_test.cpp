// The account's favourites through the real server, on both stores.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "api_envelope.h"
#include "server_fixture.h"
#include "velmaro/protocol.h"

namespace velmaro::test {
namespace {

namespace op = velmaro::protocol::op;
using nlohmann::json;
using velmaro::protocol::kNoSession;
using velmaro::protocol::Origin;
using velmaro::protocol::originText;

// A missing "succeed" reads as -1, so an answer without the field counts as a failure instead of
// throwing.
bool succeeded(const json& a) { return a.value("succeed", -1) == 1; }
std::string errorOf(const json& a) { return a.value("error_desc", std::string("<none>")); }

// Builds long texts for the limit cases; with a multibyte unit the byte length is the unit's size
// times `times`, e.g. 512 copies of a 3-byte character give 1,536 bytes.
std::string repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class FavouritesTest : public ServerTest {
 protected:
  // Signs up and adds one play source; returns its id as the answers give it.
  std::string signupWithSource(ApiClient& c, const std::string& account) {
    EXPECT_TRUE(succeeded(c.signup(account, "pw")));
    return addSource(c, "Source");
  }
  // The id is read from "my_channel_list"."id"; converting it to std::string throws if the server
  // sent it as anything other than a string.
  std::string addSource(ApiClient& c, const std::string& name) {
    const json r = c.call(op::kAddFromUrl, {{"from", originText(Origin::Url)},
                                            {"name", name},
                                            {"url", "http://example.com/" + name + ".m3u"}});
    EXPECT_TRUE(succeeded(r)) << r;
    return r["my_channel_list"]["id"];
  }
  // Add and delete take these same three parts, so both operations name an entry in exactly the
  // same way.
  static std::vector<Part> entry(const std::string& source, const std::string& group,
                                 const std::string& name) {
    return {{"channel_list_id", source}, {"group", group}, {"name", name}};
  }
  static json add(ApiClient& c, const std::string& s, const std::string& g, const std::string& n) {
    return c.call(op::kFavouriteAdd, entry(s, g, n));
  }
  static json remove(ApiClient& c, const std::string& s, const std::string& g,
                     const std::string& n) {
    return c.call(op::kFavouriteDelete, entry(s, g, n));
  }
  // The list as (source, group, name) triples, checking each entry's shape.
  static std::vector<std::vector<std::string>> listed(ApiClient& c) {
    const json r = c.call(op::kFavouriteList);
    EXPECT_TRUE(succeeded(r)) << r;
    std::vector<std::vector<std::string>> out;
    for (const json& f : r["favourites"]) {
      // Exactly four keys, the three identifying fields plus created_at, so any extra field in an
      // entry fails here.
      EXPECT_EQ(f.size(), 4u) << f;
      EXPECT_TRUE(f["created_at"].is_string()) << f;
      out.push_back({f["channel_list_id"], f["group"], f["name"]});
    }
    return out;
  }
};

TEST_P(FavouritesTest, KeptInTheOrderAddedAndTheSameOnEveryDevice) {
  ApiClient tv = client();
  const std::string news = signupWithSource(tv, "fav-order@example.com");
  const std::string sport = addSource(tv, "Sport");
  EXPECT_TRUE(listed(tv).empty());

  const json first = add(tv, news, "News", "BBC One");
  ASSERT_TRUE(succeeded(first)) << first;
  // A reference into `first`, valid because `first` lives to the end of the test.
  const json& made = first["favourite"];
  EXPECT_EQ(made["channel_list_id"], news);
  EXPECT_EQ(made["group"], "News");
  EXPECT_EQ(made["name"], "BBC One");
  const std::string createdAt = made["created_at"];
  // Whole seconds in UTC with a trailing Z and no fractional part.
  EXPECT_TRUE(std::regex_match(createdAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << createdAt;
  ASSERT_TRUE(succeeded(add(tv, sport, "Football", "Match 1")));
  ASSERT_TRUE(succeeded(add(tv, news, "News", "CNN")));

  // Adding one that is there changes nothing and answers the stored entry.
  const json again = add(tv, news, "News", "BBC One");
  ASSERT_TRUE(succeeded(again)) << again;
  // The repeated add answers the stored entry as it was, created_at included, so the first add's
  // time is not overwritten.
  EXPECT_EQ(again["favourite"], made);

  ApiClient laptop = client("Laptop/1/2/3");
  ASSERT_TRUE(succeeded(laptop.login("fav-order@example.com", "pw")));
  const std::vector<std::vector<std::string>> all = {
      {news, "News", "BBC One"}, {sport, "Football", "Match 1"}, {news, "News", "CNN"}};
  // A second device on the same account sees the same order, so favourites belong to the account
  // and not to the device.
  EXPECT_EQ(listed(laptop), all);
  EXPECT_EQ(listed(tv), all);

  // Deleting is done whether or not the entry was there.
  ASSERT_TRUE(succeeded(remove(laptop, sport, "Football", "Match 1")));
  const json twice = remove(laptop, sport, "Football", "Match 1");
  EXPECT_TRUE(succeeded(twice)) << twice;
  // The group "Sport" does not match CNN's entry, so this succeeds without removing anything, and
  // the list below still holds CNN.
  EXPECT_TRUE(succeeded(remove(laptop, news, "Sport", "CNN")));
  EXPECT_EQ(listed(tv), (std::vector<std::vector<std::string>>{{news, "News", "BBC One"},
                                                               {news, "News", "CNN"}}));
  // Added again, it goes to the end.
  ASSERT_TRUE(succeeded(add(tv, sport, "Football", "Match 1")));
  // The re-added entry is last, so its place follows the new add and not its first one.
  EXPECT_EQ(listed(laptop).back(), (std::vector<std::string>{sport, "Football", "Match 1"}));
}

TEST_P(FavouritesTest, AnotherAccountsPlaySourceIsRefusedAsForOtherSourceOperations) {
  ApiClient owner = client();
  ApiClient other = client("Other PC/1/2/3");
  const std::string mine = signupWithSource(owner, "fav-owner@example.com");
  const std::string theirs = signupWithSource(other, "fav-other@example.com");
  ASSERT_TRUE(succeeded(add(owner, mine, "News", "Mine")));

  // Another account's source, a delete against it and an id that exists nowhere all get the same
  // text, so an account cannot tell another's source from a missing one.
  for (const json& r : {add(other, mine, "News", "Stolen"), remove(other, mine, "News", "Mine"),
                        add(owner, "999999", "News", "Nowhere")}) {
    EXPECT_EQ(r["succeed"], 0) << r;
    EXPECT_EQ(errorOf(r), "Play source not found");
  }
  // An id that is not a number fails with its own message, which differs from the not-found one.
  EXPECT_EQ(errorOf(add(owner, "x1", "News", "Bad")), "Invalid play source id");
  EXPECT_EQ(listed(owner), (std::vector<std::vector<std::string>>{{mine, "News", "Mine"}}));
  EXPECT_TRUE(listed(other).empty());
  // Exactly one row in the table, so none of the refused calls wrote anything.
  EXPECT_EQ(count("SELECT COUNT(*) FROM favourites"), 1);
  ASSERT_FALSE(theirs.empty());

  // This client never signed up or logged in, so it has no session.
  ApiClient anonymous = client();
  for (const json& r : {anonymous.call(op::kFavouriteList), add(anonymous, mine, "N", "A"),
                        remove(anonymous, mine, "News", "Mine")}) {
    EXPECT_EQ(errorOf(r), kNoSession);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM favourites"), 1);
}

TEST_P(FavouritesTest, GroupAndNameAreStoredVerbatim) {
  ApiClient a = client();
  const std::string source = signupWithSource(a, "fav-text@example.com");
  struct Case {
    std::string group, name;
  };
  // The last two cases differ only in the case of the group, and both are stored, so entries are
  // matched exactly and case-sensitively.
  const std::vector<Case> cases = {
      {"央视频道", "CCTV-1 综合"},
      {"Films \"HD\"", "It's \"Live\" — 'quoted'"},
      {"Emoji 📺🎬", "👨‍👩‍👧 Family 🇬🇧"},
      {"C:\\Groups\\", "back\\slash \\n \\\\"},
      {"  spaced  ", " name with spaces "},
      {"tab\there", "Robert'); DROP TABLE favourites;--"},
      {"", "No group"},
      {repeat("频", 512), repeat("🎬", 512)},  // 512 characters each, 1,536 and 2,048 bytes
      {"News", "CNN"},
      {"news", "CNN"},  // another group: compared exactly, as the playlist writes it
  };
  std::vector<std::vector<std::string>> expected;
  for (const Case& c : cases) {
    const json r = add(a, source, c.group, c.name);
    ASSERT_TRUE(succeeded(r)) << c.name << ": " << r;
    EXPECT_EQ(r["favourite"]["group"], c.group);
    EXPECT_EQ(r["favourite"]["name"], c.name);
    expected.push_back({source, c.group, c.name});
  }
  // All cases come back in the order they were added.
  EXPECT_EQ(listed(a), expected);
  // Deleting needs the same exact text.
  ASSERT_TRUE(succeeded(remove(a, source, "spaced", "name with spaces")));
  ASSERT_TRUE(succeeded(remove(a, source, "  spaced  ", " name with spaces ")));
  // Index 4 is the "  spaced  " case, the one the exact delete removed.
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(listed(a), expected);
}

TEST_P(FavouritesTest, TextLimitsAreCountedInCharacters) {
  ApiClient a = client();
  const std::string source = signupWithSource(a, "fav-limits@example.com");
  const std::string groupError = "The group name is too long (at most 512 characters)";
  const std::string nameError = "The channel name is too long (at most 512 characters)";
  struct Case {
    std::string what;
    std::vector<Part> parts;
    std::string error;
  };
  // Each over-limit case is one character past 512; 513 emoji take far more bytes than 513 letters
  // and still get the same error, so the server counts characters and not bytes.
  const std::vector<Case> cases = {
      {"513 letters of group", entry(source, repeat("g", 513), "N"), groupError},
      {"513 emoji of group", entry(source, repeat("📺", 513), "N"), groupError},
      {"513 letters of name", entry(source, "G", repeat("n", 513)), nameError},
      {"513 Chinese characters of name", entry(source, "G", repeat("频", 513)), nameError},
      {"no group", {{"channel_list_id", source}, {"name", "N"}}, "Missing parameter: group"},
      {"no name", {{"channel_list_id", source}, {"group", "G"}}, "Missing parameter: name"},
      {"no source", {{"group", "G"}, {"name", "N"}}, "Missing parameter: channel_list_id"},
      {"not UTF-8", entry(source, "G", "\xff\xfe"), "Parameter is not valid text: name"},
  };
  for (const Case& c : cases) {
    // Add and delete run the same checks, so every case is sent to both.
    for (const char* operation : {op::kFavouriteAdd, op::kFavouriteDelete}) {
      const json r = a.call(operation, c.parts);
      EXPECT_EQ(r["succeed"], 0) << c.what << " " << operation << ": " << r;
      EXPECT_EQ(errorOf(r), c.error) << c.what << " " << operation;
    }
  }
  // No refused call stored a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM favourites"), 0);
  // Exactly 512 characters in both fields is accepted, so the limit includes 512.
  EXPECT_TRUE(succeeded(add(a, source, repeat("g", 512), repeat("n", 512))));
}

TEST_P(FavouritesTest, AnAccountHoldsAThousand) {
  ApiClient a = client();
  const std::string source = signupWithSource(a, "fav-many@example.com");
  const std::string other = addSource(a, "Other");
  // The first 999 straight into the database: the limit is the point here.
  openDatabase()->transaction([&](db::Connection& c) {
    for (int i = 0; i < 999; ++i) {
      c.run(
          "INSERT INTO favourites (user_id, source_id, group_name, name, created_at)"
          " VALUES ($1, $2, 'G', $3, 1700000000)",
          {a.uid(), std::stoll(source), "C" + std::to_string(i)});
    }
  });
  // 999 rows plus this add make 1000, the most an account may hold; the next add is refused.
  ASSERT_TRUE(succeeded(add(a, other, "G", "The thousandth")));
  const json over = add(a, other, "G", "One too many");
  EXPECT_EQ(over["succeed"], 0) << over;
  EXPECT_EQ(errorOf(over), "At most 1000 favourites per account");
  // At the limit, adding one that is there is still no error.
  EXPECT_TRUE(succeeded(add(a, source, "G", "C0")));
  const std::vector<std::vector<std::string>> all = listed(a);
  ASSERT_EQ(all.size(), 1000u);
  // The rows inserted directly come before the one added through the server.
  EXPECT_EQ(all.front(), (std::vector<std::string>{source, "G", "C0"}));
  EXPECT_EQ(all.back(), (std::vector<std::string>{other, "G", "The thousandth"}));
  // Room made, room taken.
  ASSERT_TRUE(succeeded(remove(a, source, "G", "C5")));
  EXPECT_TRUE(succeeded(add(a, other, "G", "One too many")));
}

TEST_P(FavouritesTest, DeletingAPlaySourceOrTheAccountDeletesItsFavourites) {
  ApiClient a = client();
  const std::string first = signupWithSource(a, "fav-cascade@example.com");
  const std::string second = addSource(a, "Second");
  ApiClient b = client("Keep/1/2/3");
  const std::string kept = signupWithSource(b, "fav-keep@example.com");
  for (const char* name : {"A", "B"}) {
    ASSERT_TRUE(succeeded(add(a, first, "G", name)));
    ASSERT_TRUE(succeeded(add(a, second, "G", name)));
    ASSERT_TRUE(succeeded(add(b, kept, "G", name)));
  }
  // Deleting the first source removes only its favourites; the second source's entries and the
  // other account's entries stay.
  ASSERT_TRUE(succeeded(a.call(op::kDelete, {{"my_channel_list_id", first}})));
  EXPECT_EQ(listed(a),
            (std::vector<std::vector<std::string>>{{second, "G", "A"}, {second, "G", "B"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM favourites WHERE source_id = " + first), 0);
  // A source made later never inherits them.
  const std::string third = addSource(a, "Third");
  EXPECT_EQ(listed(a).size(), 2u);
  EXPECT_EQ(errorOf(add(a, first, "G", "A")), "Play source not found");

  ASSERT_TRUE(succeeded(a.call(op::kUserDeleteAccount, {{"user_id", a.uid()}})));
  // The uid is a text value, so it is quoted in the SQL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM favourites WHERE user_id = '" + a.uid() + "'"), 0);
  EXPECT_EQ(listed(b).size(), 2u);
  EXPECT_FALSE(third.empty());
}

TEST_P(FavouritesTest, ADatabaseFromBeforeFavouritesGainsThemAtStart) {
  ApiClient a = client();
  const std::string source = signupWithSource(a, "fav-upgrade@example.com");
  // The server is stopped so that it does not hold the database while the schema is rolled back.
  server_->stop();
  // Back to the schema the server had before favourites.
  openDatabase()->transaction([&](db::Connection& c) {
    c.run("DROP TABLE favourites");
    c.run(GetParam() == Backend::Sqlite ? "PRAGMA user_version = 2"
                                        : "UPDATE schema_version SET version = 2");
  });
  ASSERT_TRUE(server_->start());
  ApiClient b = client();
  ASSERT_TRUE(succeeded(b.login("fav-upgrade@example.com", "pw")));
  // The account's existing source survives the upgrade.
  EXPECT_EQ(b.call(op::kList)["my_channel_lists"].size(), 1u);
  ASSERT_TRUE(succeeded(add(b, source, "G", "N")));
  EXPECT_EQ(listed(b), (std::vector<std::vector<std::string>>{{source, "G", "N"}}));
}

// The list writes each entry's time by hand; it must be what the C library writes.
TEST(AnswerTimes, AreWrittenAsTheCLibraryWritesUtc) {
  // Chosen instants, including 2147483648, one past the largest 32-bit signed value.
  std::vector<int64_t> times = {0, 951782400, 951868799, 4107542400, 2147483648, 253402300799};
  // Adds one instant for each of 73,200 days from 0, each with a varying time of day; e.g. day 1
  // gives 86400 + 7919 = 94319.
  for (int64_t day = 0; day < 366 * 200; ++day) times.push_back(day * 86400 + (day * 7919) % 86400);
  for (int64_t t : times) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char expected[32];
    // gmtime_r with strftime is the reference; 32 bytes hold the 20 characters of a
    // four-digit-year time plus the terminator.
    std::strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%SZ", &tm);
    ASSERT_EQ(api::iso8601(t), expected) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FavouritesTest,
                         testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
}  // namespace velmaro::test
