// What a good server never does, played by a loopback stub: every such answer
// must end in the toast the design names, with nothing stored.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "client_fixture.h"
#include "model/cipher_text.h"
#include "model/preference_store.h"
#include "platform/device_info.h"
#include "raw_capture.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "tool/ali_oss.h"
#include "tool/request.h"
#include "tool/server_api.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

namespace op = velmaro::protocol::op;
using velmaro::protocol::kNoSession;
using velmaro::protocol::Origin;
using velmaro::protocol::originText;

using test::HttpTestServer;
using test::RawCapture;

// The toast every ordinary call shows when its answer is missing, malformed or a refusal without
// usable text; most rows of the table below expect exactly this one text.
const QString kNetworkError = QStringLiteral("network error");
// Expected only from the upload-credential request, which shows this fixed text instead of the
// generic one when its answer is malformed or incomplete.
const QString kFixedNetworkError = QStringLiteral("网络似乎存在问题");

// Starts an operation and reports only how it ended.
using Operation = std::function<void(AppContext&, QObject*, std::function<void(CallStatus)>)>;

// Adapts a typed result callback to one that forwards only the status and drops any value, so
// every api call with its own result type fits the single Operation signature.
template <typename T>
std::function<void(CallResult<T>)> statusOnly(std::function<void(CallStatus)> done) {
  return [done](CallResult<T> result) { done(result.status); };
}

// Each Operation below wraps one api call with fixed arguments; the argument values matter only to
// the raw-form tests, here only the status that comes back is compared.
const Operation kLogin = [](AppContext& app, QObject* context,
                            std::function<void(CallStatus)> done) {
  api::userLogin(app, QStringLiteral("a@example.com"), QStringLiteral("pw"), context,
                 statusOnly<QString>(done));
};
const Operation kList = [](AppContext& app, QObject* context,
                           std::function<void(CallStatus)> done) {
  api::myChannelListList(app, context, statusOnly<QList<MyChannelList>>(done));
};
const Operation kAddFromUrl = [](AppContext& app, QObject* context,
                                 std::function<void(CallStatus)> done) {
  api::myChannelListAddFromUrl(app, QStringLiteral("n"), QStringLiteral("http://x/"), context,
                               statusOnly<api::ChannelListAnswer>(done));
};
const Operation kCheckFile = [](AppContext& app, QObject* context,
                                std::function<void(CallStatus)> done) {
  api::myChannelListCheckFileMd5(app, Md5Field::FileMd5, QStringLiteral("0123"), context,
                                 statusOnly<FileCheck>(done));
};
const Operation kCheck = [](AppContext& app, QObject* context,
                            std::function<void(CallStatus)> done) {
  api::userCheck(app, context, statusOnly<CheckAnswer>(done));
};
const Operation kSts = [](AppContext& app, QObject* context, std::function<void(CallStatus)> done) {
  api::stsToken(app, context, statusOnly<QJsonObject>(done));
};

// Points the client at the loopback stub before each test, so every request under "/api/v1/"
// reaches server_ and nothing leaves the machine.
class StubTest : public test::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    useSettings(server_.url("/api/v1/"));
  }

  // Spins the event loop through test::await until the operation reports. When it never does, the
  // expectation fails and Succeeded is returned, so the caller's own comparison still runs and
  // reports the mismatch.
  CallStatus run(const Operation& operation) {
    const std::optional<CallStatus> status = test::await<CallStatus>(
        [&](std::function<void(CallStatus)> done) { operation(app(), &context_, done); });
    EXPECT_TRUE(status.has_value()) << "the call never reported back";
    return status.value_or(CallStatus::Succeeded);
  }

  // The loopback stub, alive for the whole test; each test registers the answers it needs by path.
  HttpTestServer server_;
};

// One request per row, each answered with a status and body a well-behaved server would not send;
// the row fixes the final status, the exact toasts and how often the busy indicator came and went.
TEST_F(StubTest, AnswersNoGoodServerGivesEndInTheirToast) {
  struct Case {
    const char* label;
    const Operation* operation;
    std::string path;
    int status;
    std::string body;
    CallStatus expected;
    QStringList toasts;
    int busy;  // how often the indicator was shown (and dismissed)
  };
  // The rows read as rules. Bad transport or a wrong type anywhere ends Failed with the network
  // toast. Absent or null optional fields still succeed. Only an integer succeed of 0 is a
  // refusal, and the text "0" is none. A refusal shows its error_desc only when that is a string,
  // except Nosession, which ordinary calls keep silent. The session check never shows the
  // indicator.
  const Case cases[] = {
      {"status 500",
       &kLogin,
       op::kUserLogin,
       500,
       R"({"succeed":1,"user":"x"})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"204 without a body", &kList, op::kList, 204, "", CallStatus::Failed, {kNetworkError}, 1},
      {"not JSON",
       &kList,
       op::kList,
       200,
       "<html>busy</html>",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"JSON but not an object",
       &kList,
       op::kList,
       200,
       "[]",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"user of the wrong type",
       &kLogin,
       op::kUserLogin,
       200,
       R"({"succeed":1,"user":5})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"list that is no array",
       &kList,
       op::kList,
       200,
       R"({"my_channel_lists":"none"})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"list element that is no object",
       &kList,
       op::kList,
       200,
       R"({"my_channel_lists":[{"id":"1","name":"a"},7]})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"record field of the wrong type",
       &kAddFromUrl,
       op::kAddFromUrl,
       200,
       R"({"my_channel_list":{"id":1}})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"share code as text",
       &kCheckFile,
       op::kCheckFileMd5,
       200,
       R"({"file_exist":"1","share_code":"12"})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"no succeed at all",
       &kLogin,
       op::kUserLogin,
       200,
       R"({"user":"abc"})",
       CallStatus::Succeeded,
       {},
       1},
      {"list without my_channel_lists",
       &kList,
       op::kList,
       200,
       R"({"succeed":1})",
       CallStatus::Succeeded,
       {},
       1},
      {"add without my_channel_list",
       &kAddFromUrl,
       op::kAddFromUrl,
       200,
       R"({"succeed":1,"my_channel_list":null})",
       CallStatus::Succeeded,
       {},
       1},
      {"succeed as text 0 is no refusal",
       &kList,
       op::kList,
       200,
       R"({"succeed":"0"})",
       CallStatus::Succeeded,
       {},
       1},
      {"succeed 0 without error_desc",
       &kLogin,
       op::kUserLogin,
       200,
       R"({"succeed":0})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"succeed 0 with error_desc of the wrong type",
       &kLogin,
       op::kUserLogin,
       200,
       R"({"succeed":0,"error_desc":3})",
       CallStatus::Failed,
       {kNetworkError},
       1},
      {"refusal",
       &kLogin,
       op::kUserLogin,
       200,
       R"({"succeed":0,"error_desc":"wrong password"})",
       CallStatus::Refused,
       {QStringLiteral("wrong password")},
       1},
      {"Nosession is silent",
       &kList,
       op::kList,
       200,
       R"({"succeed":0,"error_desc":"Nosession"})",
       CallStatus::Refused,
       {},
       1},
      // The session check shows nothing of its own when nothing comes back.
      {"check: status 500", &kCheck, op::kUserCheck, 500, "{}", CallStatus::Failed, {}, 0},
      {"check: refusal",
       &kCheck,
       op::kUserCheck,
       200,
       R"({"succeed":0,"error_desc":"banned"})",
       CallStatus::Refused,
       {QStringLiteral("banned")},
       0},
      {"check: kick_out of the wrong type",
       &kCheck,
       op::kUserCheck,
       200,
       R"({"kick_out":"1"})",
       CallStatus::Failed,
       {},
       0},
      // Upload credentials: every refusal shown, and one fixed text for nothing.
      {"sts: Nosession is shown",
       &kSts,
       op::kStsToken,
       200,
       R"({"succeed":0,"error_desc":"Nosession"})",
       CallStatus::Refused,
       {QString::fromLatin1(kNoSession)},
       0},
      {"sts: not JSON",
       &kSts,
       op::kStsToken,
       200,
       "oops",
       CallStatus::Failed,
       {kFixedNetworkError},
       0},
      {"sts: token lacks its secret",
       &kSts,
       op::kStsToken,
       200,
       R"({"sts_token":{"AccessKeyId":"a","SecurityToken":"t"}})",
       CallStatus::Failed,
       {kFixedNetworkError},
       0},
  };
  // SCOPED_TRACE puts the row's label on any failure inside the loop, and clearing feedback_ first
  // keeps one row's toasts and counts out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    feedback_.clear();
    // The row's answer is registered under the same base path that SetUp gave the client, joined
    // with the operation's own path.
    server_.serve("/api/v1/" + c.path, {c.status, c.body, "application/json"});
    EXPECT_EQ(run(*c.operation), c.expected);
    EXPECT_EQ(feedback_.toasts, c.toasts);
    // Shown and dismissed counts must match, so no row leaves the indicator on screen, not even
    // the rows that refuse or fail.
    EXPECT_EQ(feedback_.busyShown, c.busy);
    EXPECT_EQ(feedback_.busyDismissed, c.busy);
  }
  // Checked once after every row, so this includes the login rows that end Succeeded: no answer in
  // the table leaves a cached user or upload token behind.
  EXPECT_FALSE(store().get(keys::cachedUser).has_value());
  EXPECT_FALSE(store().get(keys::cachedSTSToken).has_value());
}

TEST_F(StubTest, AnAnswerThatNeverComesEndsWithTheReceiveTimeOut) {
  // A stalled path takes the request and never answers, so only the client's own time-out can end
  // the call.
  server_.stall("/api/v1/user/login");
  server_.stall("/api/v1/user/check");
  // The first value is kept large and the second small, so, as the test name states, the short
  // receive time-out is what ends the stalled call within the test's wait.
  app().requestTimeouts = {10'000, 300};
  EXPECT_EQ(run(kLogin), CallStatus::Failed);
  EXPECT_EQ(feedback_.toasts, QStringList{kNetworkError});
  // The indicator must be gone once the time-out has ended the call, not only counted as
  // dismissed.
  EXPECT_FALSE(feedback_.busyVisible);
  feedback_.clear();
  // The session check ends the same way but, as in the table, shows no toast of its own.
  EXPECT_EQ(run(kCheck), CallStatus::Failed);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
}

TEST_F(StubTest, ARefusedConnectionIsANetworkError) {
  // Nothing listens on this port, so the connection is refused before any request is sent.
  useSettings("http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/api/v1/");
  EXPECT_EQ(run(kAddFromUrl), CallStatus::Failed);
  EXPECT_EQ(feedback_.toasts, QStringList{kNetworkError});
  // Even without a connection the indicator is shown and dismissed exactly once.
  EXPECT_EQ(feedback_.busyDismissed, 1);
}

// The callback is tied to a context object; destroying that object before the answer arrives must
// stop the callback, while the indicator and toast still follow the usual steps.
TEST_F(StubTest, AScreenGoneBeforeTheAnswerGetsNoCallButTheIndicatorIsDismissed) {
  server_.serve("/api/v1/my_channel_list/list", {500, "{}", "application/json"});
  auto screen = std::make_unique<QObject>();
  bool called = false;
  api::myChannelListList(app(), screen.get(), [&](auto) { called = true; });
  // The answer cannot have arrived yet, because the loop has not run since the call was made, so
  // the context is gone before any reply is handled.
  screen.reset();
  // The toast is the last step of the convention: wait on the loop until it is shown.
  const auto toast = test::await<bool>([&](std::function<void(bool)> done) {
    // The timer is parented to context_, so it lives only as long as the fixture, and it checks
    // every 10 ms whether the toast has appeared.
    auto* poll = new QTimer(&context_);
    QObject::connect(poll, &QTimer::timeout, [this, poll, done] {
      if (feedback_.toasts.isEmpty()) return;
      poll->stop();
      done(true);
    });
    poll->start(10);
  });
  ASSERT_TRUE(toast.has_value());
  EXPECT_FALSE(called);
  EXPECT_EQ(feedback_.busyShown, 1);
  EXPECT_EQ(feedback_.busyDismissed, 1);
}

// A cached user that cannot be decrypted must fail the call on the client, before any request
// reaches the server.
TEST_F(StubTest, AStoredUserThatCannotBeReadSendsNothing) {
  server_.serve("/api/v1/my_channel_list/list", {200, "{}", "application/json"});
  // Stored as plain text, which aesDecode cannot read, unlike the value built with
  // test::buildCipher in the raw-form test.
  store().set(keys::cachedUser, QStringLiteral("not a cipher text"));
  EXPECT_EQ(run(kList), CallStatus::Failed);
  EXPECT_EQ(feedback_.toasts, QStringList{kNetworkError});
  EXPECT_EQ(server_.requestCount("/api/v1/my_channel_list/list"), 0u);
}

// The credential request must reach the same address as the other calls under the base path, and
// reach it exactly once.
TEST_F(StubTest, CredentialPathWithALeadingSlashReachesTheSameAddress) {
  server_.serve(
      "/api/v1/sts_token",
      {200, R"({"sts_token":{"AccessKeyId":"a","AccessKeySecret":"s","SecurityToken":"t"}})",
       "application/json"});
  EXPECT_EQ(run(kSts), CallStatus::Succeeded);
  EXPECT_EQ(server_.requestCount("/api/v1/sts_token"), 1u);
}

// The raw form as it leaves the client: caller's fields, then the six common
// ones, in order, with their exact values.
TEST_F(StubTest, RawFormCarriesTheFieldsInOrderWithTheirValues) {
  // Records the raw request exactly as sent and returns this body, which also lets the call itself
  // succeed and yield a record.
  RawCapture capture(200, R"({"succeed":1,"my_channel_list":{"id":"9","from":2}})");
  useSettings(capture.url("/api/v1/").toStdString());
  const QString userJson = QStringLiteral(R"({"id":"u42","account":"a@example.com"})");
  // The uid sent in the form is read from this encrypted cached user, so "u42" must come back in
  // the uid field.
  store().set(keys::cachedUser, aesEncode(test::buildCipher(), userJson));

  // Whole seconds taken before and after the call bound the timestamp field, which is written
  // somewhere in between.
  const qint64 before = QDateTime::currentMSecsSinceEpoch() / 1000;
  const auto result = test::await<CallResult<api::ChannelListAnswer>>([&](auto done) {
    api::myChannelListAddFromFile(app(), QStringLiteral("我的 list"), QStringLiteral("#EXTM3U\n"),
                                  QStringLiteral("http://files/url/1.m3u"),
                                  QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), 0, &context_,
                                  done);
  });
  const qint64 after = QDateTime::currentMSecsSinceEpoch() / 1000;
  ASSERT_TRUE(result && result->succeeded());
  ASSERT_TRUE(result->value.has_value());
  EXPECT_EQ(result->value->id, QStringLiteral("9"));

  // The request line, a single Accept-Language header of "en-US" and a multipart body are all
  // checked on the raw text, before any client library can tidy them.
  EXPECT_TRUE(capture.head().startsWith("POST /api/v1/my_channel_list/add_from_file HTTP/1.1"));
  EXPECT_EQ(capture.header("accept-language"), QByteArray("en-US"));
  EXPECT_EQ(capture.head().toLower().count("accept-language:"), 1);
  EXPECT_TRUE(capture.header("content-type").startsWith("multipart/form-data"));
  QStringList names;
  QMap<QString, QString> values;
  for (const RawCapture::Part& part : capture.parts()) {
    names << QString::fromUtf8(part.name);
    values[QString::fromUtf8(part.name)] = QString::fromUtf8(part.body);
  }
  // The caller's six fields come first in argument order, followed by the six common fields, which
  // always close the form with sign last.
  EXPECT_EQ(names, QStringList({"from", "name", "content", "url", "file_md5", "share_code",
                                "platform", "uid", "device", "version", "timestamp", "sign"}));
  EXPECT_EQ(values["from"], QString::fromStdString(originText(Origin::LocalFile)));
  EXPECT_EQ(values["name"], QStringLiteral("我的 list"));
  EXPECT_EQ(values["content"], "#EXTM3U\n");
  EXPECT_EQ(values["url"], "http://files/url/1.m3u");
  EXPECT_EQ(values["file_md5"], "d41d8cd98f00b204e9800998ecf8427e");
  // The integer 0 passed as the share code goes out as the text "0".
  EXPECT_EQ(values["share_code"], "0");
  EXPECT_EQ(values["platform"], "linux");
  EXPECT_EQ(values["uid"], "u42");
  EXPECT_EQ(values["device"], deviceText(DeviceInfo::platform()));
  EXPECT_EQ(values["version"], "45");
  // Ten digits means the timestamp is sent in seconds, not in milliseconds.
  ASSERT_EQ(values["timestamp"].size(), 10);
  EXPECT_GE(values["timestamp"].toLongLong(), before);
  EXPECT_LE(values["timestamp"].toLongLong(), after);
  // The sign decrypts to the salt, then the uid, then the timestamp, so uid u42 gives "velmarou42"
  // followed by the timestamp's digits.
  EXPECT_EQ(aesDecode(test::buildCipher(), values["sign"]),
            "velmaro" + QStringLiteral("u42") + values["timestamp"]);
}

// With no cached user, uid goes out empty and the sign drops it, covering only the salt and the
// timestamp.
TEST_F(StubTest, WithNobodySignedInUidIsEmptyAndTheSignCoversSaltAndTime) {
  RawCapture capture(200, R"({"succeed":1})");
  useSettings(capture.url("/api/v1/").toStdString(), {}, {}, "1.0.0");
  const auto result = test::await<CallResult<NoFields>>([&](auto done) {
    api::userVerifyCode(app(), QStringLiteral("a@example.com"), &context_, done);
  });
  ASSERT_TRUE(result && result->succeeded());
  QStringList fields;
  QMap<QString, QString> values;
  // Each part is kept as "name=body" for ordered comparison and also by name, so the sign can be
  // checked against the timestamp that was actually sent.
  for (const RawCapture::Part& part : capture.parts()) {
    fields << QString::fromUtf8(part.name + "=" + part.body);
    values[QString::fromUtf8(part.name)] = QString::fromUtf8(part.body);
  }
  // Two caller fields plus the six common ones; device, timestamp and sign vary, so only the
  // others are compared as text.
  ASSERT_EQ(fields.size(), 8);
  EXPECT_EQ(fields.mid(0, 4),
            QStringList({"account=a@example.com", "action=reset_pass", "platform=linux", "uid="}));
  // With the settings given here the version field goes out empty.
  EXPECT_EQ(fields[5], "version=");
  EXPECT_EQ(aesDecode(test::buildCipher(), values["sign"]), "velmaro" + values["timestamp"]);
}

TEST_F(StubTest, UploadFormCarriesTheTextPartsBeforeTheStreamedFile) {
  RawCapture bucket(200, "");
  server_.serve("/api/v1/sts_token",
                {200,
                 R"({"sts_token":{"AccessKeyId":"STS.id","AccessKeySecret":"testSecret123",)"
                 R"("SecurityToken":"tok+/="}})",
                 "application/json"});
  // Credentials come from the stub, the upload goes to the capturing bucket, and the returned
  // address is built on the CDN base.
  useSettings(server_.url("/api/v1/"), bucket.url("/").toStdString(), "https://cdn.example/");
  // A name with backslashes only: the whole path is the file name sent.
  const QString previous = QDir::currentPath();
  // The relative path with backslashes is created inside the temporary directory; the working
  // directory is put back before any assertion can stop the test.
  ASSERT_TRUE(QDir::setCurrent(tempPath({})));
  const QString path = QStringLiteral("C:\\lists\\tv.m3u");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n");
  }
  const auto address =
      test::await<QString>([&](auto done) { AliOss(app()).aliossUpload(path, &context_, done); });
  QDir::setCurrent(previous);
  ASSERT_TRUE(address.has_value());

  const QList<RawCapture::Part> parts = bucket.parts();
  // Seven parts, with the file last after all of the text parts.
  ASSERT_EQ(parts.size(), 7);
  QStringList names;
  for (const auto& part : parts) names << QString::fromUtf8(part.name);
  EXPECT_EQ(names, QStringList({"key", "policy", "OSSAccessKeyId", "x-oss-security-token",
                                "signature", "success_action_status", "file"}));
  const QString key = QString::fromUtf8(parts[0].body);
  // The object key lives under "url/" and keeps the ".m3u" suffix, and the returned address is the
  // CDN base followed by that same key.
  EXPECT_TRUE(key.startsWith("url/") && key.endsWith(".m3u")) << key.toStdString();
  EXPECT_EQ(*address, "https://cdn.example/" + key);
  // The policy part must be the same text that OssUtil::policy produces.
  EXPECT_EQ(parts[1].body, OssUtil::policy().toUtf8());
  EXPECT_EQ(parts[2].body, "STS.id");
  EXPECT_EQ(parts[3].body, "tok+/=");
  // A fixed value, valid only for the secret "testSecret123" and this policy; changing either one
  // changes it.
  EXPECT_EQ(parts[4].body, "7XrsjucsY9y5JPquxqu+HNEv5Rk=");
  EXPECT_EQ(parts[5].body, "200");
  // The full path, backslashes and all, is the file name that is sent.
  EXPECT_EQ(parts[6].filename, "C:\\lists\\tv.m3u");
  EXPECT_EQ(parts[6].contentType, "application/octet-stream");
  EXPECT_EQ(parts[6].body, "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n");
  // The token travels only as a form part, never as a header.
  EXPECT_FALSE(bucket.head().toLower().contains("security-token"));
}

// Each bucket status gets its own upload, and any status other than 200, including other 2xx
// codes, must yield "err" instead of an address.
TEST_F(StubTest, OnlyStatus200FromTheBucketIsASuccess) {
  server_.serve(
      "/api/v1/sts_token",
      {200, R"({"sts_token":{"AccessKeyId":"a","AccessKeySecret":"s","SecurityToken":"t"}})",
       "application/json"});
  const QString path = tempPath(QStringLiteral("tv.m3u"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n");
  }
  useSettings(server_.url("/api/v1/"), server_.url("/bucket"), "https://cdn.example/");
  struct Case {
    int status;
    bool stored;
  };
  for (const Case c :
       {Case{200, true}, Case{201, false}, Case{204, false}, Case{403, false}, Case{500, false}}) {
    SCOPED_TRACE(c.status);
    // The same bucket path is given a new status on each pass, while the credential answer stays
    // as it was registered.
    server_.serve("/bucket", {c.status, "", "application/xml"});
    const auto address =
        test::await<QString>([&](auto done) { AliOss(app()).aliossUpload(path, &context_, done); });
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->startsWith("https://cdn.example/url/"), c.stored) << address->toStdString();
    if (!c.stored) {
      EXPECT_EQ(*address, "err");
    }
  }
  // Five uploads cost a single credential request, so the token from the first one is reused by
  // the rest.
  EXPECT_EQ(server_.requestCount("/api/v1/sts_token"), 1u);
  // Bucket failures report only through the "err" address; they show no toast.
  EXPECT_TRUE(feedback_.toasts.isEmpty());

  // A file that does not exist also ends in "err", even though the credentials are already at
  // hand.
  const auto missing = test::await<QString>([&](auto done) {
    AliOss(app()).aliossUpload(tempPath(QStringLiteral("gone.m3u")), &context_, done);
  });
  EXPECT_EQ(missing, QStringLiteral("err"));
}

// When the credential request is refused, nothing is uploaded and the server's text is shown,
// Nosession included, unlike the ordinary calls.
TEST_F(StubTest, NoCredentialsNoUploadAndTheServersTextIsShown) {
  server_.serve("/api/v1/sts_token",
                {200, R"({"succeed":0,"error_desc":"Nosession"})", "application/json"});
  useSettings(server_.url("/api/v1/"), server_.url("/bucket"), "https://cdn.example/");
  const auto address = test::await<QString>([&](auto done) {
    AliOss(app()).aliossUpload(tempPath(QStringLiteral("any.m3u")), &context_, done);
  });
  EXPECT_EQ(address, QStringLiteral("err"));
  EXPECT_EQ(feedback_.toasts, QStringList{QString::fromLatin1(kNoSession)});
  EXPECT_EQ(server_.requestCount("/bucket"), 0u);
  // A refused credential request caches no token.
  EXPECT_FALSE(store().get(keys::cachedSTSToken).has_value());
}

}  // namespace
}  // namespace velmaro
