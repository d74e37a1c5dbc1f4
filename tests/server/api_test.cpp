/*
 * Drives the server's HTTP API end to end through ApiClient objects from the ServerTest fixture,
 * and runs each ApiTest case once per database backend through the instantiation at the end. A
 * typical test signs up or logs in first, then sends multipart operations. It checks both the JSON
 * answer (succeed, error_desc and payload fields) and, through count and openDatabase, what the
 * database holds afterwards. Within one test, state is shared only through the running server and
 * its database. A client keeps the uid it received, so later calls on it act as that account.
 * Error texts are compared verbatim, so any change to a server message needs the matching
 * expectation changed here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"

namespace velmaro::test {
namespace {

namespace op = velmaro::protocol::op;
using velmaro::protocol::code;
using velmaro::protocol::kNoSession;
using velmaro::protocol::Origin;
using velmaro::protocol::originText;

using nlohmann::json;

// A missing succeed field reads as -1, so only an explicit 1 counts as success; both 0 and an
// absent field count as failure.
bool succeeded(const json& a) { return a.value("succeed", -1) == 1; }
std::string errorOf(const json& a) { return a.value("error_desc", std::string("<none>")); }

// Empty subclass that gives the parameterized cases their own suite name; the backend parameter
// and all helpers such as client, count and openDatabase come from ServerTest.
class ApiTest : public ServerTest {};

TEST_P(ApiTest, SignupAndLoginGiveTheSameRandomIdentifier) {
  ApiClient a = client();
  const json signup = a.signup("alice@example.com", "secret-1");
  ASSERT_TRUE(succeeded(signup)) << signup;
  const json user = ApiClient::userOf(signup);
  ASSERT_TRUE(user.is_object()) << signup;
  EXPECT_EQ(user["account"], "alice@example.com");
  const std::string id = user["id"];
  // Together the two checks require exactly 32 lowercase hex characters, so an uppercase or
  // shortened identifier fails here.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

  ApiClient b = client();
  const json login = b.login("alice@example.com", "secret-1");
  ASSERT_TRUE(succeeded(login)) << login;
  // A separate client logging in receives the identifier issued at signup, so the identifier
  // belongs to the account and not to the client that created it.
  EXPECT_EQ(ApiClient::userOf(login)["id"], id);

  ApiClient c = client();
  ASSERT_TRUE(succeeded(c.signup("bob@example.com", "secret-2")));
  // c.uid() is the identifier that client kept from its own signup, and it must differ from
  // alice's.
  EXPECT_NE(c.uid(), id);

  struct Case {
    std::string what, account, password;
  };
  // Both failures must give the same text and no user object, so a caller cannot tell a wrong
  // password from an account that does not exist.
  const Case failures[] = {{"wrong password", "alice@example.com", "secret-2"},
                           {"unknown account", "nobody@example.com", "secret-1"}};
  for (const Case& f : failures) {
    ApiClient x = client();
    const json r = x.login(f.account, f.password);
    EXPECT_EQ(r["succeed"], 0) << f.what;
    EXPECT_EQ(errorOf(r), "Account or password is incorrect") << f.what;
    EXPECT_FALSE(r.contains("user")) << f.what;
  }
  // The repeated signup is refused, and the count of exactly 2 (alice and bob) shows it left no
  // extra row behind.
  const json again = client().signup("alice@example.com", "other");
  EXPECT_EQ(again["succeed"], 0);
  EXPECT_EQ(errorOf(again), "This account already exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 2);
}

TEST_P(ApiTest, PasswordsAreStoredOnlyAsArgon2idHashes) {
  ApiClient a = client();
  // A space cannot occur in an encoded hash, so finding the password can only
  // mean it was stored; a short one like "pw" turns up in the salt now and then.
  const std::string password = "correct horse";
  ASSERT_TRUE(succeeded(a.signup("carol@example.com", password)));
  // passDigest gives the value the client sends as pass; the stored column must contain neither
  // that digest nor the plain password.
  const std::string digest = ApiClient::passDigest(password);
  std::string stored;
  openDatabase()->withConnection(
      [&](db::Connection& c) { stored = c.run("SELECT pass_hash FROM users").rows.at(0).text(0); });
  // rfind with start position 0 only matches at the beginning, so this checks that the stored
  // value begins with the argon2id prefix.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find(digest), std::string::npos);
  EXPECT_EQ(stored.find(password), std::string::npos);
}

// Every operation with a valid call, with no signed-in user, and with bad input.
TEST_P(ApiTest, OperationsTable) {
  ApiClient owner = client();
  ASSERT_TRUE(succeeded(owner.signup("owner@example.com", "pw")));
  const json added = owner.call(
      op::kAddFromUrl,
      {{"from", originText(Origin::Url)}, {"name", "News"}, {"url", "http://example.com/a.m3u"}});
  ASSERT_TRUE(succeeded(added)) << added;
  // The owner's first source supplies the id for the edit and delete cases and the share code for
  // the share case; the code is turned into text because parts are sent as strings.
  const std::string id = added["my_channel_list"]["id"];
  const std::string share = std::to_string(added["my_channel_list"]["share_code"].get<int64_t>());
  // Has the shape of a valid file digest, 32 lowercase hex characters, while the bad cases use
  // "XYZ" and "abc" to trigger "Invalid file digest".
  const std::string md5 = "0123456789abcdef0123456789abcdef";

  // good must succeed; bad, when non-empty, must fail with exactly badError and leave the sources
  // table unchanged; checkGood, when set, inspects the successful answer.
  struct Case {
    std::string op;
    std::vector<Part> good;
    std::vector<Part> bad;
    std::string badError;
    std::function<void(const json&)> checkGood;
  };
  // Cases run in order against the owner's shared state. kList sees exactly one source only
  // because it runs before kAddFromUrl adds Sport, and kDelete comes last because it removes the
  // source whose id the edit cases use.
  const std::vector<Case> cases = {
      {op::kUserCheck,
       {},
       {},
       "",
       [](const json& a) {
         // For a live session of an existing account, check reports neither a forced sign-out nor
         // an update.
         EXPECT_EQ(a["kick_out"], 0);
         EXPECT_EQ(a["update"], 0);
         EXPECT_EQ(ApiClient::userOf(a)["account"], "owner@example.com");
       }},
      {op::kList,
       {},
       {},
       "",
       [&](const json& a) {
         ASSERT_TRUE(a["my_channel_lists"].is_array());
         EXPECT_EQ(a["my_channel_lists"].size(), 1u);
       }},
      {op::kAddFromUrl,
       {{"from", originText(Origin::Url)}, {"name", "Sport"}, {"url", "https://example.com/b.txt"}},
       {{"from", originText(Origin::Url)}, {"name", "Sport"}, {"url", "ftp://example.com/b.txt"}},
       "Only http and https addresses are supported",
       [](const json& a) {
         const json& s = a["my_channel_list"];
         // The source is sent with originText but comes back with the numeric code of the same
         // Origin, so both forms must describe the same origin.
         EXPECT_EQ(s["from"], code(Origin::Url));
         EXPECT_EQ(s["name"], "Sport");
         EXPECT_EQ(s["url"], "https://example.com/b.txt");
         EXPECT_TRUE(s["id"].is_string());
         EXPECT_TRUE(s["share_code"].is_number_integer());
       }},
      {op::kAddFromFile,
       {{"from", originText(Origin::LocalFile)},
        {"name", "File"},
        {"content", "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n"},
        {"url", "http://127.0.0.1:8790/files/url/1700000000000abcdef.m3u"},
        {"file_md5", md5},
        {"share_code", "0"}},
       {{"from", originText(Origin::LocalFile)},
        {"name", "File"},
        {"content", "x"},
        {"url", "http://h/a.m3u"},
        {"file_md5", "XYZ"},
        {"share_code", "0"}},
       "Invalid file digest",
       [](const json& a) {
         EXPECT_EQ(a["my_channel_list"]["from"], code(Origin::LocalFile));
         // The uploaded playlist text comes back unchanged in the content field.
         EXPECT_EQ(a["my_channel_list"]["content"], "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
       }},
      {op::kAddFromShare,
       {{"from", originText(Origin::ShareCode)}, {"name", "Copy"}, {"share_code", share}},
       {{"from", originText(Origin::ShareCode)}, {"name", "Copy"}, {"share_code", "12a4"}},
       "A share code is 4 to 10 digits",
       [&](const json& a) {
         EXPECT_EQ(a["my_channel_list"]["from"], code(Origin::ShareCode));
         EXPECT_EQ(a["my_channel_list"]["url"], "http://example.com/a.m3u");
         EXPECT_EQ(a["my_channel_list"]["name"], "Copy");
         // A copy made from a share code gets a share code of its own rather than reusing the one
         // it was copied from.
         EXPECT_NE(std::to_string(a["my_channel_list"]["share_code"].get<int64_t>()), share);
       }},
      {op::kEditName,
       {{"my_channel_list_id", id}, {"name", "Renamed"}},
       {{"my_channel_list_id", id}, {"name", "   "}},
       "Input Name First",
       [](const json& a) { EXPECT_EQ(a["my_channel_list"]["name"], "Renamed"); }},
      {op::kEditFromFile,
       {{"my_channel_list_id", id}, {"url", "https://example.com/c.m3u"}, {"file_md5", md5}},
       {{"my_channel_list_id", "-1"}, {"url", "https://example.com/c.m3u"}, {"file_md5", md5}},
       "Invalid play source id",
       [](const json& a) { EXPECT_EQ(a["my_channel_list"]["url"], "https://example.com/c.m3u"); }},
      {op::kCheckFileMd5,
       {{"file_md5", md5}},
       {{"md5", "abc"}},
       "Invalid file digest",
       [](const json& a) {
         // file_exist is compared as the string "0" and share_code as the number 0; nlohmann::json
         // comparisons are type-sensitive, so swapping string and number here would fail.
         EXPECT_EQ(a["file_exist"], "0");
         EXPECT_EQ(a["share_code"], 0);
       }},
      {op::kStsToken,
       {},
       {},
       "",
       [](const json& a) {
         // The token object sits under a key spelled the same as the operation name.
         EXPECT_TRUE(a[op::kStsToken]["AccessKeyId"].is_string());
         EXPECT_TRUE(a[op::kStsToken]["AccessKeySecret"].is_string());
         EXPECT_TRUE(a[op::kStsToken]["SecurityToken"].is_string());
       }},
      {op::kDelete,
       {{"my_channel_list_id", id}},
       {{"my_channel_list_id", "x1"}},
       "Invalid play source id",
       nullptr},
  };
  // For every operation, four things are checked. A client that never signed in fails with
  // kNoSession. A well-formed identifier of no account is refused. The bad form fails without
  // changing the sources count. Finally, the good form succeeds for the owner.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ApiClient anonymous = client();
    const json noUser = anonymous.call(c.op, c.good);
    EXPECT_EQ(noUser["succeed"], 0);
    EXPECT_EQ(errorOf(noUser), kNoSession);
    ApiClient stranger = client();
    // 32 lowercase hex characters, so the identifier passes any format check and reaches the
    // account lookup.
    stranger.setUid("0123456789abcdef0123456789abcdef");
    const json strange = stranger.call(c.op, c.good);
    // An identifier of no account is told to sign out at its check.
    if (c.op == op::kUserCheck) {
      EXPECT_EQ(strange["kick_out"], 1) << strange;
    } else {
      EXPECT_EQ(errorOf(strange), kNoSession);
    }

    // Operations whose bad list is empty skip this block. Comparing the sources count before and
    // after shows that a refused request stored nothing.
    if (!c.bad.empty()) {
      const int64_t before = count("SELECT COUNT(*) FROM sources");
      const json bad = owner.call(c.op, c.bad);
      EXPECT_EQ(bad["succeed"], 0) << bad;
      EXPECT_EQ(errorOf(bad), c.badError);
      EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), before);
    }
    const json good = owner.call(c.op, c.good);
    EXPECT_EQ(good["succeed"], 1) << good;
    // http_status is a field inside the JSON body, checked in addition to succeed.
    EXPECT_EQ(good["http_status"], 200);
    if (c.checkGood) c.checkGood(good);
  }
}

TEST_P(ApiTest, SourcesAreListedInCreationOrderAndLimitedToTen) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("dave@example.com", "pw")));
  // Ten additions fill the per-account limit exactly, so each must succeed; the eleventh, below,
  // must be refused.
  for (int i = 0; i < 10; ++i) {
    const json r =
        a.call(op::kAddFromUrl, {{"from", originText(Origin::Url)},
                                 {"name", "S" + std::to_string(i)},
                                 {"url", "http://example.com/" + std::to_string(i) + ".m3u"}});
    ASSERT_TRUE(succeeded(r)) << r;
  }
  const json eleventh =
      a.call(op::kAddFromUrl,
             {{"from", originText(Origin::Url)}, {"name", "S10"}, {"url", "http://example.com/x"}});
  EXPECT_EQ(eleventh["succeed"], 0);
  EXPECT_EQ(errorOf(eleventh), "At most 10 play sources per account");
  const json list = a.call(op::kList);
  ASSERT_EQ(list["my_channel_lists"].size(), 10u);
  std::set<int64_t> codes;
  for (int i = 0; i < 10; ++i) {
    // The list must come back in creation order, so index i holds source "S" + i, owned by this
    // client's account and in state 0.
    const json& s = list["my_channel_lists"][static_cast<size_t>(i)];
    EXPECT_EQ(s["name"], "S" + std::to_string(i));
    EXPECT_EQ(s["user_id"], a.uid());
    EXPECT_EQ(s["state"], 0);
    codes.insert(s["share_code"].get<int64_t>());
  }
  // A set of ten entries means no two sources received the same share code.
  EXPECT_EQ(codes.size(), 10u);
}

TEST_P(ApiTest, AnotherAccountsSourceCannotBeTouched) {
  ApiClient owner = client();
  ApiClient other = client("Other PC/1/2/3");
  ASSERT_TRUE(succeeded(owner.signup("owner@example.com", "pw")));
  ASSERT_TRUE(succeeded(other.signup("other@example.com", "pw")));
  const json added = owner.call(
      op::kAddFromUrl,
      {{"from", originText(Origin::Url)}, {"name", "Mine"}, {"url", "http://example.com/m"}});
  const std::string id = added["my_channel_list"]["id"];
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  const std::vector<std::pair<std::string, std::vector<Part>>> attempts = {
      {op::kDelete, {{"my_channel_list_id", id}}},
      {op::kEditName, {{"my_channel_list_id", id}, {"name", "Stolen"}}},
      {op::kEditFromFile,
       {{"my_channel_list_id", id}, {"url", "http://evil.example/x.m3u"}, {"file_md5", md5}}},
  };
  // Each attempt by the other account must fail exactly as if the source did not exist. The
  // owner's listing afterwards shows the name and url unchanged.
  for (const auto& [op, parts] : attempts) {
    const json r = other.call(op, parts);
    EXPECT_EQ(r["succeed"], 0) << op;
    EXPECT_EQ(errorOf(r), "Play source not found") << op;
  }
  const json list = owner.call(op::kList);
  ASSERT_EQ(list["my_channel_lists"].size(), 1u);
  EXPECT_EQ(list["my_channel_lists"][0]["name"], "Mine");
  EXPECT_EQ(list["my_channel_lists"][0]["url"], "http://example.com/m");
  // The refused attempts also gave the other account no source of its own.
  EXPECT_TRUE(other.call(op::kList)["my_channel_lists"].empty());
  // Nor can another account be deleted.
  const json del = other.call(op::kUserDeleteAccount, {{"user_id", owner.uid()}});
  EXPECT_EQ(errorOf(del), "You can only delete your own account");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 2);
}

TEST_P(ApiTest, EnvelopeRefusesForgedExpiredAndMalformedSignatures) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("erin@example.com", "pw")));
  // Timestamps are whole seconds. now - 301 lies just outside the accepted window, and now - 200,
  // used at the end, lies inside it.
  const int64_t now = std::stoll(signing::currentTimestamp());
  const std::string uid = a.uid();
  struct Case {
    std::string what, timestamp, sign, error;
  };
  const std::string old = std::to_string(now - 301);
  // The server's clock reads later than `now` by the time a case arrives (a
  // second or more on a busy machine), which would pull now + 301 into the
  // window; a minute beyond it stays outside.
  const std::string future = std::to_string(now + 360);
  const std::string fine = std::to_string(now);
  // Every case keeps the body and uid fixed and varies only timestamp or sign. A stale or future
  // time gets the clock message. Any sign that does not match uid and timestamp gets the signature
  // message; this covers an empty sign and one computed over a timestamp with letters.
  const Case cases[] = {
      {"replayed 5 minutes late", old, ApiClient::sign(uid, old),
       "Request time out of range, please check the device clock"},
      {"from the future", future, ApiClient::sign(uid, future),
       "Request time out of range, please check the device clock"},
      {"signed for another user", fine, ApiClient::sign("ffffffffffffffffffffffffffffffff", fine),
       "Invalid request signature"},
      {"signed with another key", fine,
       signing::sign(uid, fine, "velmaro", "0000000000000000", "0000000000000000"),
       "Invalid request signature"},
      {"empty sign", fine, "", "Invalid request signature"},
      {"timestamp with letters", "17000000ab", ApiClient::sign(uid, "17000000ab"),
       "Invalid request signature"},
  };
  for (const Case& c : cases) {
    const json r = a.callWith(
        op::kAddFromUrl,
        {{"from", originText(Origin::Url)}, {"name", "X"}, {"url", "http://example.com/x"}}, uid,
        c.timestamp, c.sign);
    EXPECT_EQ(r["succeed"], 0) << c.what;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
  }
  // None of the six refused kAddFromUrl calls stored a source.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
  // Inside the window the same request goes through.
  const std::string recent = std::to_string(now - 200);
  // A correctly signed request 200 seconds old still passes, so the window is wider than 200
  // seconds and narrower than 301.
  EXPECT_TRUE(succeeded(a.callWith(op::kList, {}, uid, recent, ApiClient::sign(uid, recent))));
}

TEST_P(ApiTest, BadBodiesGetClearAnswersAndStoreNothing) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("frank@example.com", "pw")));
  const int64_t usersBefore = count("SELECT COUNT(*) FROM users");

  // A urlencoded body is refused with HTTP 415 and a JSON error before any field is examined.
  auto notMultipart =
      a.post("/api/v1/user/signup", "account=x&pass=y", "application/x-www-form-urlencoded");
  ASSERT_TRUE(notMultipart);
  EXPECT_EQ(notMultipart->status, 415);
  EXPECT_EQ(json::parse(notMultipart->body)["error_desc"], "The request must be a multipart form");

  // A multipart body whose closing boundary never comes gets HTTP 400 and still a JSON body with
  // succeed 0.
  auto broken =
      a.post("/api/v1/user/signup", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx",
             "multipart/form-data; boundary=b");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(json::parse(broken->body)["succeed"], 0);

  const std::string ts = signing::currentTimestamp();
  struct Case {
    std::string what;
    std::vector<Part> parts;
    std::string error;
  };
  // 5000 characters is enough to exceed the account length limit; the exact limit is not pinned by
  // this test.
  const std::string longName(5000, 'n');
  // Every case is a signup whose only fault is the one it names. The "duplicate field" case uses
  // valid values, so only the repeated account part can produce its error. "upper-case digest"
  // shows that pass must be lowercase hex, and "raw password" shows that it must be a digest.
  const Case cases[] = {
      {"missing account", {{"pass", ApiClient::passDigest("x")}}, "Missing parameter: account"},
      {"bad e-mail",
       {{"account", "a@b"}, {"pass", ApiClient::passDigest("x")}},
       "username is incorrect"},
      {"raw password", {{"account", "gina@example.com"}, {"pass", "hunter2"}}, "Invalid password"},
      {"upper-case digest",
       {{"account", "gina@example.com"}, {"pass", "0123456789ABCDEF0123456789ABCDEF"}},
       "Invalid password"},
      {"invalid UTF-8",
       {{"account", "gi\xff@example.com"}, {"pass", ApiClient::passDigest("x")}},
       "Parameter is not valid text: account"},
      {"oversized",
       {{"account", longName}, {"pass", ApiClient::passDigest("x")}},
       "Parameter too long: account"},
      {"SQL in the account",
       {{"account", "x'); DROP TABLE users;--@example.com"}, {"pass", ApiClient::passDigest("x")}},
       "username is incorrect"},
      {"duplicate field",
       {{"account", "gina@example.com"},
        {"account", "hank@example.com"},
        {"pass", ApiClient::passDigest("x")}},
       "Parameter given twice: account"},
  };
  for (const Case& c : cases) {
    // Signup has no identifier yet, so the envelope carries an empty uid and is signed for that
    // empty uid.
    const json r = a.callWith(op::kUserSignup, c.parts, "", ts, ApiClient::sign("", ts));
    EXPECT_EQ(r["succeed"], 0) << c.what;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
  }
  const json unknown = a.call("user/unknown_thing");
  EXPECT_EQ(errorOf(unknown), "Unknown operation");
  // A missing envelope field is named.
  auto bare = a.post("/api/v1/user/check", ApiClient::multipart({{"uid", a.uid()}}, "zz"),
                     "multipart/form-data; boundary=zz");
  ASSERT_TRUE(bare);
  // A body holding only uid is refused with an error that names platform, so the envelope fields
  // are checked before the operation runs.
  EXPECT_EQ(json::parse(bare->body)["error_desc"], "Missing parameter: platform");
  // None of the bad bodies above created a user.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), usersBefore);
}

TEST_P(ApiTest, TextFieldsAreStoredVerbatimWhateverTheyContain) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("ivan@example.com", "pw")));
  // Quotes, SQL fragments, LIKE wildcards, a backslash, non-ASCII text and HTML must all come back
  // byte for byte through store and list, and the url with quotes and a query string likewise.
  const std::vector<std::string> names = {"Robert'); DROP TABLE sources;--", "a\" OR \"1\"=\"1",
                                          "50% _off_ \\ $1 ;", "频道 列表 ✓",
                                          "<script>alert(1)</script>"};
  for (const auto& name : names) {
    const json r = a.call(op::kAddFromUrl, {{"from", originText(Origin::Url)},
                                            {"name", name},
                                            {"url", "http://example.com/?q=';--&r=\"1\""}});
    ASSERT_TRUE(succeeded(r)) << name << r;
  }
  const json list = a.call(op::kList);
  ASSERT_EQ(list["my_channel_lists"].size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list["my_channel_lists"][i]["name"], names[i]);
    EXPECT_EQ(list["my_channel_lists"][i]["url"], "http://example.com/?q=';--&r=\"1\"");
  }
}

TEST_P(ApiTest, RepeatedLoginFailuresLockTheAccount) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("judy@example.com", "right")));
  // Four failures still get the ordinary text; the fifth is the one answered with the lock
  // message.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errorOf(client().login("judy@example.com", "wrong")),
              "Account or password is incorrect");
  }
  EXPECT_EQ(errorOf(client().login("judy@example.com", "wrong")),
            "Too many failed attempts, please try again in 15 minutes");
  // Locked means locked: the right password is refused too, without a hash.
  const json right = client().login("judy@example.com", "right");
  EXPECT_EQ(right["succeed"], 0);
  EXPECT_EQ(errorOf(right), "Too many failed attempts, please try again in 15 minutes");
  // Another account from the same address is not locked by this one.
  ASSERT_TRUE(succeeded(client().signup("kate@example.com", "pw")));
  EXPECT_TRUE(succeeded(client().login("kate@example.com", "pw")));
}

TEST_P(ApiTest, ManyAccountsFromOneAddressLockTheAddress) {
  // 30 failures from one address lock it, whichever accounts they name.
  for (int i = 0; i < 29; ++i) {
    // 29 different, nonexistent accounts fail normally; the 30th attempt, for yet another account,
    // is locked, so the count is kept per source of the requests and not per account.
    EXPECT_EQ(errorOf(client().login("u" + std::to_string(i) + "@example.com", "x")),
              "Account or password is incorrect")
        << i;
  }
  EXPECT_EQ(errorOf(client().login("last@example.com", "x")),
            "Too many failed attempts, please try again in 15 minutes");
}

TEST_P(ApiTest, ShareCodeGuessingIsThrottled) {
  ApiClient owner = client();
  ASSERT_TRUE(succeeded(owner.signup("leo@example.com", "pw")));
  const json added = owner.call(
      op::kAddFromUrl,
      {{"from", originText(Origin::Url)}, {"name", "S"}, {"url", "http://example.com/s"}});
  const std::string real = std::to_string(added["my_channel_list"]["share_code"].get<int64_t>());

  ApiClient guesser = client("Guesser/1/2/3");
  ASSERT_TRUE(succeeded(guesser.signup("mallory@example.com", "pw")));
  // Nine misses on codes 1000 to 1008 get the ordinary not-found text; the tenth, 1009, answers
  // with the 60-minute lock.
  for (int i = 0; i < 9; ++i) {
    const json r = guesser.call(op::kAddFromShare, {{"from", originText(Origin::ShareCode)},
                                                    {"name", "G"},
                                                    {"share_code", std::to_string(1000 + i)}});
    EXPECT_EQ(errorOf(r), "Share code not found") << i;
  }
  const json tenth = guesser.call(
      op::kAddFromShare,
      {{"from", originText(Origin::ShareCode)}, {"name", "G"}, {"share_code", "1009"}});
  EXPECT_EQ(errorOf(tenth), "Too many failed attempts, please try again in 60 minutes");
  // After the lock even the real code is refused, and the guesser's list stays empty.
  const json realAfter =
      guesser.call(op::kAddFromShare,
                   {{"from", originText(Origin::ShareCode)}, {"name", "G"}, {"share_code", real}});
  EXPECT_EQ(realAfter["succeed"], 0);
  EXPECT_TRUE(guesser.call(op::kList)["my_channel_lists"].empty());
}

TEST_P(ApiTest, PasswordResetWithMailedCode) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("nina@example.com", "old-pw")));
  ApiClient anon = client();
  // anon never signed in, because requesting a code needs no session.
  const json sent =
      anon.call(op::kUserVerifyCode, {{"account", "nina@example.com"}, {"action", "reset_pass"}});
  ASSERT_TRUE(succeeded(sent)) << sent;
  // An unknown account answers the same, and nothing is mailed for it.
  EXPECT_TRUE(succeeded(anon.call(op::kUserVerifyCode,
                                  {{"account", "ghost@example.com"}, {"action", "reset_pass"}})));
  // A second request for the same account within a minute is refused.
  EXPECT_EQ(errorOf(anon.call(op::kUserVerifyCode,
                              {{"account", "nina@example.com"}, {"action", "reset_pass"}})),
            "Please wait a minute before requesting another code");
  // Any action other than reset_pass is rejected by name.
  EXPECT_EQ(
      errorOf(anon.call(op::kUserVerifyCode, {{"account", "nina@example.com"}, {"action", "x"}})),
      "Unsupported action");

  std::vector<std::filesystem::path> mails;
  // dir_ is the fixture's temporary directory. Each mail the server writes lands as a file under
  // outbox, and none may be readable by others.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path() + "/outbox")) {
    mails.push_back(e.path());
    EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
  }
  // Exactly one mail: the ghost account, the rate-limited repeat and the unsupported action sent
  // nothing.
  ASSERT_EQ(mails.size(), 1u);
  std::ifstream in(mails[0]);
  const std::string mail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(mail.find("To: <nina@example.com>"), std::string::npos);
  const size_t at = mail.find("code is ");
  ASSERT_NE(at, std::string::npos) << mail;
  // The code is the six characters that follow "code is ", which is 8 characters long.
  const std::string code = mail.substr(at + 8, 6);
  // A code that always differs from the real one.
  const std::string wrong = code == "000000" ? "000001" : "000000";

  auto reset = [&](const std::string& c, const std::string& pw) {
    return anon.call(
        op::kUserResetPass,
        {{"account", "nina@example.com"}, {"verify_code", c}, {"pass", ApiClient::passDigest(pw)}});
  };
  EXPECT_EQ(errorOf(reset(wrong, "new-pw")), "Verification code is incorrect or has expired");
  // A five-digit code gets the same answer as a wrong six-digit one.
  EXPECT_EQ(errorOf(reset("12345", "new-pw")), "Verification code is incorrect or has expired");
  ASSERT_TRUE(succeeded(reset(code, "new-pw")));
  // A code that was used once cannot be used again.
  EXPECT_EQ(errorOf(reset(code, "third-pw")), "Verification code is incorrect or has expired");
  EXPECT_EQ(errorOf(client().login("nina@example.com", "old-pw")),
            "Account or password is incorrect");
  // The new password works from a fresh client, while the old one above is refused.
  EXPECT_TRUE(succeeded(client("New PC/1/2/3").login("nina@example.com", "new-pw")));
  // The device that held the old password is told once that its session ended.
  EXPECT_EQ(a.call(op::kUserCheck)["kick_out"], 1);
}

TEST_P(ApiTest, DeleteAccountRemovesItsSourcesAndSessions) {
  ApiClient a = client();
  ASSERT_TRUE(succeeded(a.signup("olga@example.com", "pw")));
  ASSERT_TRUE(succeeded(
      a.call(op::kAddFromUrl,
             {{"from", originText(Origin::Url)}, {"name", "S"}, {"url", "http://example.com/s"}})));
  ApiClient keep = client("Keep/1/2/3");
  ASSERT_TRUE(succeeded(keep.signup("paul@example.com", "pw")));
  ASSERT_TRUE(succeeded(keep.call(
      op::kAddFromUrl,
      {{"from", originText(Origin::Url)}, {"name", "K"}, {"url", "http://example.com/k"}})));
  // An account deletes itself by naming its own identifier as user_id.
  ASSERT_TRUE(succeeded(a.call(op::kUserDeleteAccount, {{"user_id", a.uid()}})));
  EXPECT_EQ(errorOf(a.call(op::kList)), kNoSession);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
  // After deletion no session may remain for any user other than keep.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE user_id <> '" + keep.uid() + "'"), 0);
  // The deleted account's credentials now look like any unknown account.
  EXPECT_EQ(errorOf(client().login("olga@example.com", "pw")), "Account or password is incorrect");
}

// The other devices of a deleted account learn it at their next check and sign
// out; every other operation stays silent.
TEST_P(ApiTest, DeletedAccountSignsOutItsOtherDevicesAtTheirCheck) {
  ApiClient first = client();
  ApiClient second = client("Second PC/1/2/3");
  ASSERT_TRUE(succeeded(first.signup("vera@example.com", "pw")));
  ASSERT_TRUE(succeeded(second.login("vera@example.com", "pw")));
  // Before the deletion the second device gets a clean check.
  ASSERT_EQ(second.call(op::kUserCheck)["kick_out"], 0);
  ASSERT_TRUE(succeeded(first.call(op::kUserDeleteAccount, {{"user_id", first.uid()}})));

  ApiClient stranger = client("Third PC/1/2/3");
  stranger.setUid("0123456789abcdef0123456789abcdef");
  // A device of the deleted account and a client whose identifier never existed must behave the
  // same. Check succeeds with kick_out 1 and an empty user, while list and token requests fail
  // only with kNoSession.
  for (ApiClient* device : {&second, &stranger}) {
    const json check = device->call(op::kUserCheck);
    ASSERT_TRUE(succeeded(check)) << check;
    EXPECT_EQ(check["kick_out"], 1) << check;
    EXPECT_EQ(check["user"], "") << check;
    EXPECT_EQ(errorOf(device->call(op::kList)), kNoSession);
    EXPECT_EQ(errorOf(device->call(op::kStsToken)), kNoSession);
  }
  // Nothing of the account comes back through its identifier.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  ApiClient malformed = client();
  malformed.setUid("not-an-identifier");
  // An identifier that is not 32 hex characters gets kNoSession at check rather than a kick_out
  // answer.
  EXPECT_EQ(errorOf(malformed.call(op::kUserCheck)), kNoSession);
}

TEST_P(ApiTest, ChineseClientsGetChineseTexts) {
  ApiClient a = client();
  httplib::Headers h;
  const std::string ts = signing::currentTimestamp();
  // The body is built by hand so the plain httplib client can send it with an accept-language
  // header. "bad" is not an e-mail address, so the account check fails.
  const std::string body = ApiClient::multipart({{"account", "bad"},
                                                 {"pass", ApiClient::passDigest("x")},
                                                 {"platform", "windows"},
                                                 {"uid", ""},
                                                 {"device", "d"},
                                                 {"version", "1"},
                                                 {"timestamp", ts},
                                                 {"sign", ApiClient::sign("", ts)}},
                                                "qq");
  httplib::Client http("127.0.0.1", server_->port());
  auto res = http.Post("/api/v1/user/login", {{"accept-language", "zh-CN"}}, body,
                       "multipart/form-data; boundary=qq");
  ASSERT_TRUE(res);
  // Expects the Chinese form of the "username is incorrect" message.
  EXPECT_EQ(json::parse(res->body)["error_desc"], "用户名不正确");
}

TEST(ServerTls, ServesTheApiOverHttpsWithTheGivenCertificate) {
  TempDir dir;
  const std::string cert = dir.path() + "/cert.pem";
  const std::string key = dir.path() + "/key.pem";
  ASSERT_EQ(runCommand({"sh", "-c",
                        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                        " -keyout " +
                            key + " -out " + cert + " 2>/dev/null"})
                .status,
            0);
  ServerProcess server(dir.path() + "/data", "", {"--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.start());
  const std::string body = ApiClient::multipart({{"uid", ""}}, "tb");
  httplib::SSLClient https("127.0.0.1", server.port());
  // The self-signed certificate acts as its own CA, so verification passes only if the server
  // presents exactly this certificate.
  https.set_ca_cert_path(cert.c_str());
  https.enable_server_certificate_verification(true);
  auto r = https.Post("/api/v1/user/check", body, "multipart/form-data; boundary=tb");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  // Getting the envelope error back proves the request passed through TLS and reached the API.
  EXPECT_EQ(json::parse(r->body)["error_desc"], "Missing parameter: platform");
  httplib::Client plain("127.0.0.1", server.port());
  plain.set_read_timeout(5, 0);
  auto p = plain.Post("/api/v1/user/check", body, "multipart/form-data; boundary=tb");
  // Plain HTTP to the TLS port must not be served: the test accepts either no response (after a
  // 5-second read timeout) or an error status.
  EXPECT_TRUE(!p || p->status >= 400);
}

// Runs every ApiTest case against both SQLite and PostgreSQL; backendName supplies the instance
// names.
INSTANTIATE_TEST_SUITE_P(Backends, ApiTest, testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

}  // namespace
}  // namespace velmaro::test
