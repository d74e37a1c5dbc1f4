/*
 * End-to-end tests of the server's upload path and account administration, run against both
 * backends. Each test signs up a user and fetches temporary credentials through the token op. It
 * then posts a form upload (key, policy, access key id, security token, signature, success status
 * and file) to `/oss/` and reads objects back under `/files/`. The tests cover a file moving from
 * upload into a source, each refusal code and that refusals store nothing, share codes kept per
 * account, path probes that find nothing, the cap on live grants, kick delivery, two server
 * processes on one database, update notices and the admin account listing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "server_fixture.h"
#include "velmaro/crypto.h"
#include "velmaro/protocol.h"
#include "velmaro/settings.h"
#include "velmaro/upload_policy.h"

namespace velmaro::test {
namespace {

namespace op = velmaro::protocol::op;
using velmaro::protocol::code;
using velmaro::protocol::kNoSession;
using velmaro::protocol::Origin;
using velmaro::protocol::originText;

using nlohmann::json;

struct Credentials {
  std::string id, secret, token;
};

// Keys combine the current milliseconds plus a counter with six letters whose first cycles a–z, so
// keys made in quick succession differ. For example, n=0 at 1700000000000 ms gives
// `url/1700000000000abcXYZ.m3u`.
std::string newKey(const std::string& ext = ".m3u") {
  static int n = 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count() +
                  n;
  std::string letters = "abcXYZ";
  letters[0] = static_cast<char>('a' + (n++ % 26));
  return "url/" + std::to_string(ms) + letters + ext;
}

class UploadTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The fixture stops when the base setup skipped or failed, since there is no server to sign up
    // against.
    if (IsSkipped() || HasFatalFailure()) return;
    user_ = std::make_unique<ApiClient>(client());
    ASSERT_EQ(user_->signup("uploader@example.com", "pw")["succeed"], 1);
    // `creds_` is this user's first grant; the grant-limit test relies on it being the oldest.
    creds_ = credentials(*user_);
  }

  static Credentials credentials(ApiClient& c) {
    // The credentials sit under a key named the same as the op.
    const json a = c.call(op::kStsToken);
    const json& t = a[op::kStsToken];
    return {t.value("AccessKeyId", ""), t.value("AccessKeySecret", ""),
            t.value("SecurityToken", "")};
  }

  // The form the player sends, field for field.
  std::vector<Part> form(const std::string& key, const std::string& file, const Credentials& c,
                         const std::string& policy = upload::policyBase64()) {
    // Tests edit this form by position: index 0 is the key, 4 the signature, 5 the success status,
    // and the file is always last.
    return {{"key", key},
            {"policy", policy},
            {"OSSAccessKeyId", c.id},
            {"x-oss-security-token", c.token},
            {"signature", upload::signature(c.secret, policy)},
            {"success_action_status", "200"},
            {"file", file, "list.m3u"}};
  }

  httplib::Result upload(const std::vector<Part>& parts) {
    httplib::Client http("127.0.0.1", server_->port());
    // The boundary is sent unquoted here, unlike the quoted form that `ApiClient::callWith` uses.
    return http.Post("/oss/", ApiClient::multipart(parts, "----velmaroform"),
                     "multipart/form-data; boundary=----velmaroform");
  }

  static std::string codeOf(const httplib::Result& r) {
    // Returns the text between `<Code>` and `</Code>`, e.g. `<Code>AccessDenied</Code>` gives a=0
    // and substr(6, b-6) = "AccessDenied". A body without `<Code>` gives "".
    const size_t a = r->body.find("<Code>");
    const size_t b = r->body.find("</Code>");
    return a == std::string::npos ? "" : r->body.substr(a + 6, b - a - 6);
  }

  std::unique_ptr<ApiClient> user_;
  Credentials creds_;
};

TEST_P(UploadTest, FileGoesFromFormUploadToPublicAddressAndRegistry) {
  // Temporary access key ids start with "STS.".
  ASSERT_TRUE(creds_.id.rfind("STS.", 0) == 0) << creds_.id;
  const std::string content = "#EXTM3U\n#EXTINF:-1 group-title=\"新闻\",CCTV\nhttp://x/1.m3u8\n";
  const std::string key = newKey();
  auto r = upload(form(key, content, creds_));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // With success status 200 the upload answers with an empty body.
  EXPECT_TRUE(r->body.empty());

  httplib::Client http("127.0.0.1", server_->port());
  auto got = http.Get("/files/" + key);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, content);
  // Stored files are served as UTF-8 text with nosniff, whatever the key's extension.
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");

  const std::string md5 = crypto::md5Hex(content);
  // The public address is the build's base URL followed by the key.
  const std::string url = Settings::fromBuild().uploadPublicBaseUrl + key;
  json check = user_->call(op::kCheckFileMd5, {{"file_md5", md5}});
  EXPECT_EQ(check["file_exist"], "1");
  EXPECT_EQ(check["file_url"], url);
  // The bytes are stored but no source uses them yet, so the share code is 0.
  EXPECT_EQ(check["share_code"], 0);

  const json added = user_->call(op::kAddFromFile, {{"from", originText(Origin::LocalFile)},
                                                    {"name", "Up"},
                                                    {"content", content},
                                                    {"url", url},
                                                    {"file_md5", md5},
                                                    {"share_code", "0"}});
  ASSERT_EQ(added["succeed"], 1) << added;
  // The edit screen asks under the other name; the share code is the first source's.
  check = user_->call(op::kCheckFileMd5, {{"md5", md5}});
  EXPECT_EQ(check["share_code"], added["my_channel_list"]["share_code"]);
  // A digest the client claims for other bytes is not a stored file.
  EXPECT_EQ(
      user_->call(op::kCheckFileMd5, {{"file_md5", crypto::md5Hex(content + " ")}})["file_exist"],
      "0");

  // Other success statuses answer as the real service does.
  auto parts = form(newKey(".txt"), "a,http://x/1\n", creds_);
  // Index 5 is `success_action_status`; asking for 201 returns an XML `<PostResponse>`.
  parts[5].value = "201";
  auto created = upload(parts);
  EXPECT_EQ(created->status, 201);
  EXPECT_NE(created->body.find("<PostResponse>"), std::string::npos);
  parts = form(newKey(".txt"), "a,http://x/1\n", creds_);
  // With the status field removed, the upload answers 204.
  parts.erase(parts.begin() + 5);
  EXPECT_EQ(upload(parts)->status, 204);
  // Three objects exist: the first upload plus the 201 and 204 ones.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), 3);
}

TEST_P(UploadTest, RefusalsStoreNothing) {
  // This sets up a second account whose token is mixed into this user's credentials, and a third
  // whose grant is expired directly in the database.
  ApiClient other = client("Other/1/2/3");
  ASSERT_EQ(other.signup("other@example.com", "pw")["succeed"], 1);
  const Credentials otherCreds = credentials(other);
  ApiClient third = client("Third/1/2/3");
  ASSERT_EQ(third.signup("third@example.com", "pw")["succeed"], 1);
  Credentials expired = credentials(third);
  openDatabase()->withConnection([&](db::Connection& c) {
    // An `expires_at` of 1 lies long in the past, so this grant reads as expired.
    c.run("UPDATE sts_grants SET expires_at = 1 WHERE access_key_id = $1", {expired.id});
  });
  // Hand-written policies are sent as base64 of raw JSON, so their conditions can be chosen
  // freely.
  auto policyOf = [](const std::string& json) { return crypto::base64Encode(json); };

  struct Case {
    std::string what;
    std::function<std::vector<Part>()> parts;
    int status;
    std::string code;
  };
  const std::string file = "x,http://h/1\n";
  const std::vector<Case> cases = {
      {"wrong signature",
       [&] {
         auto p = form(newKey(), file, creds_);
         // The policy is the real one, but it is signed with the wrong secret.
         p[4].value = upload::signature("not the secret", upload::policyBase64());
         return p;
       },
       403, "SignatureDoesNotMatch"},
      {"expired token", [&] { return form(newKey(), file, expired); }, 403, "SecurityTokenExpired"},
      {"token of another account",
       [&] {
         Credentials mixed = creds_;
         mixed.token = otherCreds.token;
         return form(newKey(), file, mixed);
       },
       403, "AccessKeyIdAndSecurityTokenNotMatch"},
      {"made-up token",
       [&] {
         Credentials mixed = creds_;
         mixed.token = "made-up";
         return form(newKey(), file, mixed);
       },
       403, "InvalidSecurityToken"},
      {"unknown access key",
       [&] {
         Credentials mixed = creds_;
         mixed.id = "STS.unknown";
         return form(newKey(), file, mixed);
       },
       403, "InvalidAccessKeyId"},
      {"key with ../", [&] { return form("url/../velmaro.db", file, creds_); }, 400,
       "InvalidObjectName"},
      {"key with a second /", [&] { return form("url/1700000000000abc/ef.m3u", file, creds_); },
       400, "InvalidObjectName"},
      {"key of another extension",
       [&] { return form("url/1700000000000abcdef.htm", file, creds_); }, 400, "InvalidObjectName"},
      {"key outside the grant", [&] { return form("etc/1700000000000abcdef.m3u", file, creds_); },
       403, "AccessDenied"},
      {"oversized file",
       [&] { return form(newKey(), std::string(3 * 1024 * 1024 + 1, 'a'), creds_); }, 400,
       "EntityTooLarge"},
      {"expired policy",
       [&] {
         // The expiration lies in the past, so the policy is refused even though the file fits its
         // range.
         return form(
             newKey(), file, creds_,
             policyOf(
                 R"({"expiration":"2020-01-01T00:00:00.000Z","conditions":[["content-length-range",0,100]]})"));
       },
       403, "AccessDenied"},
      {"file above the policy's range",
       [&] {
         // The 13-byte file exceeds the policy's 0–3 byte range.
         return form(
             newKey(), file, creds_,
             policyOf(
                 R"({"expiration":"2069-01-01T00:00:00Z","conditions":[["content-length-range",0,3]]})"));
       },
       400, "EntityTooLarge"},
      {"failed key condition",
       [&] {
         return form(
             newKey(), file, creds_,
             policyOf(
                 R"({"expiration":"2069-01-01T00:00:00Z","conditions":[["starts-with","$key","zzz/"]]})"));
       },
       403, "AccessDenied"},
      {"policy not JSON", [&] { return form(newKey(), file, creds_, policyOf("{nope")); }, 400,
       "InvalidPolicyDocument"},
      {"in-list with no values",
       [&] {
         return form(
             newKey(), file, creds_,
             policyOf(R"({"expiration":"2069-01-01T00:00:00Z","conditions":[["in","$key",[]]]})"));
       },
       400, "InvalidPolicyDocument"},
      {"no file",
       [&] {
         auto p = form(newKey(), file, creds_);
         p.pop_back();
         return p;
       },
       400, "IncorrectNumberOfFilesInPOSTRequest"},
      {"no key",
       [&] {
         auto p = form(newKey(), file, creds_);
         p.erase(p.begin());
         return p;
       },
       400, "InvalidArgument"},
      {"no signature",
       [&] {
         auto p = form(newKey(), file, creds_);
         p.erase(p.begin() + 4);
         return p;
       },
       400, "InvalidArgument"},
      {"key after the file is not read",
       [&] {
         auto p = form(newKey(), file, creds_);
         // Rotating moves the key part behind the file, and a key that arrives after the file is
         // not read.
         std::rotate(p.begin(), p.begin() + 1, p.end());
         return p;
       },
       400, "InvalidArgument"},
  };
  // Each refusal must give its status and error code in an XML body.
  for (const Case& c : cases) {
    auto r = upload(c.parts());
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << "\n" << r->body;
    EXPECT_EQ(codeOf(r), c.code) << c.what;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/xml") << c.what;
  }
  httplib::Client http("127.0.0.1", server_->port());
  // A url-encoded body is refused before any field is read.
  auto notMultipart = http.Post("/oss/", "key=x", "application/x-www-form-urlencoded");
  EXPECT_EQ(notMultipart->status, 400);
  EXPECT_EQ(codeOf(notMultipart), "RequestIsNotMultiPartContent");
  // No refusal above, including the url-encoded post, left an object behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), 0);

  // A key can be written once; a replayed form does not replace it.
  const std::string key = newKey();
  EXPECT_EQ(upload(form(key, "first,http://a\n", creds_))->status, 200);
  auto again = upload(form(key, "second,http://b\n", creds_));
  // A second form for a stored key gets 409, and the first content stays.
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(http.Get("/files/" + key)->body, "first,http://a\n");
}

// The same bytes may be reused by another account, but never the uploader's
// share code: it would hand over the uploader's source.
TEST_P(UploadTest, FileCheckAnswersOnlyTheCallersOwnShareCode) {
  const std::string content = "#EXTM3U\n#EXTINF:-1,One\nhttp://x/1.m3u8\n";
  const std::string key = newKey();
  ASSERT_EQ(upload(form(key, content, creds_))->status, 200);
  const std::string md5 = crypto::md5Hex(content);
  const std::string url = Settings::fromBuild().uploadPublicBaseUrl + key;
  auto addFile = [&](ApiClient& c) {
    const json added = c.call(op::kAddFromFile, {{"from", originText(Origin::LocalFile)},
                                                 {"name", "Up"},
                                                 {"content", content},
                                                 {"url", url},
                                                 {"file_md5", md5},
                                                 {"share_code", "0"}});
    EXPECT_EQ(added["succeed"], 1) << added;
    return added["my_channel_list"]["share_code"];
  };
  // The uploader's share code, compared below with the one the other account receives.
  const json ownerCode = addFile(*user_);
  ApiClient other = client("Other/1/2/3");
  ASSERT_EQ(other.signup("other@example.com", "pw")["succeed"], 1);
  for (const char* field : {"file_md5", "md5"}) {
    const json check = other.call(op::kCheckFileMd5, {{field, md5}});
    EXPECT_EQ(check["file_exist"], "1") << field;
    EXPECT_EQ(check["file_url"], url) << field;
    // Another account learns that the bytes exist and where they are, but gets share code 0, not
    // the uploader's code.
    EXPECT_EQ(check["share_code"], 0) << field;
  }
  const json otherCode = addFile(other);
  // Adding the same file gives the other account a share code of its own, and each account's check
  // returns only its own code.
  ASSERT_NE(otherCode, ownerCode);
  EXPECT_EQ(other.call(op::kCheckFileMd5, {{"file_md5", md5}})["share_code"], otherCode);
  EXPECT_EQ(user_->call(op::kCheckFileMd5, {{"file_md5", md5}})["share_code"], ownerCode);
}

TEST_P(UploadTest, ReadsOutsideStoredKeysFindNothing) {
  httplib::Client http("127.0.0.1", server_->port());
  // These paths are a bare prefix, a directory, a key never uploaded, plain and percent-encoded
  // `..` paths, and a database file name. Each must answer 404 with a body that does not mention
  // SQLite.
  const std::string paths[] = {"/files/",
                               "/files/url/",
                               "/files/url/1700000000000abcdef.m3u",
                               "/files/../velmaro.db",
                               "/files/url/..%2F..%2Fvelmaro.db",
                               "/files/velmaro.db",
                               "/files/%2e%2e/velmaro.db"};
  for (const auto& p : paths) {
    auto r = http.Get(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 404) << p;
    EXPECT_EQ(r->body.find("SQLite"), std::string::npos) << p;
  }
}

TEST_P(UploadTest, NoCredentialsWithoutASignedInUser) {
  ApiClient anon = client();
  const json a = anon.call(op::kStsToken);
  EXPECT_EQ(a["succeed"], 0);
  EXPECT_EQ(a["error_desc"], kNoSession);
  EXPECT_FALSE(a.contains(op::kStsToken));
}

TEST_P(UploadTest, LiveGrantsPerAccountAreBounded) {
  // With the grant from SetUp, 26 grants were issued to this one account, yet only 20 rows remain.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(user_->call(op::kStsToken)["succeed"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sts_grants"), 20);
  // The newest credentials still work; the first ones of this test are gone.
  const Credentials newest = credentials(*user_);
  EXPECT_EQ(upload(form(newKey(), "a,http://x\n", newest))->status, 200);
  // The first grant from SetUp is among those dropped, so its key id is now unknown.
  EXPECT_EQ(codeOf(upload(form(newKey(), "a,http://x\n", creds_))), "InvalidAccessKeyId");
}

TEST_P(UploadTest, KickOutIsDeliveredOnceToEachDevice) {
  ApiClient phone = client("Phone/1/2/3");
  ASSERT_EQ(phone.login("uploader@example.com", "pw")["succeed"], 1);
  // The kick ends both sessions: the one from signup and the phone's login.
  const auto kicked = admin({"kick", "uploader@example.com"});
  ASSERT_EQ(kicked.status, 0) << kicked.out;
  EXPECT_EQ(kicked.out, "ended 2 session(s)\n");
  // Until the check has told it, the ended session does nothing else.
  EXPECT_EQ(user_->call(op::kList)["error_desc"], kNoSession);
  const json first = user_->call(op::kUserCheck);
  // The first check reports the kick with an empty user, and the next check reports none; each
  // device gets the kick once.
  EXPECT_EQ(first["kick_out"], 1);
  EXPECT_EQ(first["user"], "");
  EXPECT_EQ(user_->call(op::kUserCheck)["kick_out"], 0);
  EXPECT_EQ(phone.call(op::kUserCheck)["kick_out"], 1);
  EXPECT_EQ(phone.call(op::kUserCheck)["kick_out"], 0);
  // Kicking an unknown account makes the admin command exit with status 1.
  EXPECT_EQ(admin({"kick", "nobody@example.com"}).status, 1);
}

TEST_P(UploadTest, TwoServerProcessesOnOneDatabaseActAsOne) {
  // The second process shares the first one's directory and database, so sessions, sources and
  // objects are shared.
  ServerProcess second(dir_.path(), database_);
  ASSERT_TRUE(second.start());
  ApiClient onSecond(second.port());
  ASSERT_EQ(onSecond.login("uploader@example.com", "pw")["succeed"], 1);
  EXPECT_EQ(onSecond.uid(), user_->uid());
  const json added = user_->call(
      op::kAddFromUrl,
      {{"from", originText(Origin::Url)}, {"name", "Both"}, {"url", "http://example.com/b"}});
  ASSERT_EQ(added["succeed"], 1);
  EXPECT_EQ(onSecond.call(op::kList)["my_channel_lists"][0]["id"], added["my_channel_list"]["id"]);
  // An object uploaded through one process is served by the other.
  const std::string key = newKey();
  EXPECT_EQ(upload(form(key, "x,http://h/1\n", creds_))->status, 200);
  httplib::Client other("127.0.0.1", second.port());
  EXPECT_EQ(other.Get("/files/" + key)->body, "x,http://h/1\n");
  // A kick is delivered once, whichever process the device asks.
  ASSERT_EQ(admin({"kick", "uploader@example.com"}).status, 0);
  // `onSecond` uses the same default device and the same uid as `user_`, so they share one
  // session: its kick is consumed here and the first process then reports 0.
  EXPECT_EQ(onSecond.call(op::kUserCheck)["kick_out"], 1);
  EXPECT_EQ(user_->call(op::kUserCheck)["kick_out"], 0);
}

TEST_P(UploadTest, UpdateNoticeIsPublishedAndWithdrawn) {
  // Before anything is published, no update is offered.
  EXPECT_EQ(user_->call(op::kUserCheck)["update"], 0);
  auto published =
      admin({"publish-update", "--url", "https://example.org/dl", "--type", "major", "--forced"});
  ASSERT_EQ(published.status, 0) << published.out;
  json check = user_->call(op::kUserCheck);
  EXPECT_EQ(check["update"], 1);
  EXPECT_EQ(check["update_url"], "https://example.org/dl");
  EXPECT_EQ(check["forced_update"], 1);
  EXPECT_EQ(check["update_type"], "major");
  // Offered only below a build: the test client is build 1.
  ASSERT_EQ(
      admin({"publish-update", "--url", "https://example.org/dl", "--below-build", "1"}).status, 0);
  // `--below-build 1` excludes the test client, which is build 1.
  EXPECT_EQ(user_->call(op::kUserCheck)["update"], 0);
  ASSERT_EQ(
      admin({"publish-update", "--url", "https://example.org/dl2", "--below-build", "2"}).status,
      0);
  check = user_->call(op::kUserCheck);
  EXPECT_EQ(check["update"], 1);
  // The newer publish has no `--forced`, so it replaces the forced notice with an unforced one.
  EXPECT_EQ(check["forced_update"], 0);
  ASSERT_EQ(admin({"withdraw-update"}).status, 0);
  EXPECT_EQ(user_->call(op::kUserCheck)["update"], 0);
  // Publishing without a URL makes the admin command exit with status 2.
  EXPECT_EQ(admin({"publish-update"}).status, 2);
}

TEST_P(UploadTest, AdminListsAccountsWithCounts) {
  ASSERT_EQ(user_->call(op::kAddFromUrl, {{"from", originText(Origin::Url)},
                                          {"name", "A"},
                                          {"url", "http://example.com/a"}})["succeed"],
            1);
  const auto listed = admin({"list-accounts"});
  ASSERT_EQ(listed.status, 0);
  // The account's line shows the address followed by two counts of 1, tab-separated.
  EXPECT_NE(listed.out.find("uploader@example.com\t1\t1\t"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 account(s)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, UploadTest, testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

}  // namespace
}  // namespace velmaro::test
