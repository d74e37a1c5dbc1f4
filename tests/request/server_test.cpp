// Every server operation through its typed function against the real
// velmaro-server on loopback: happy paths, the server's refusals, the upload
// into its bucket and the credential cache.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include "client_fixture.h"
#include "context/app_context.h"
#include "model/cipher_text.h"
#include "model/user.h"
#include "support/build_cipher.h"
#include "support/http_test_server.h"
#include "support/server_process.h"
#include "tool/ali_oss.h"
#include "tool/server_api.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

using velmaro::protocol::kNoSession;

// A single velmaro-server process serves the whole suite. Each test's fixture is pointed at its
// API, bucket and file addresses.
class RealServerTest : public test::ClientFixture {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::ServerProcess;
    // Uploads are told to use their own port before the server starts.
    server_->serveUploadsOnOwnPort();
    // Static set-up cannot stop a test with ASSERT. A failed start instead shows as port 0 in each
    // SetUp.
    EXPECT_TRUE(server_->start()) << "velmaro-server did not start";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ClientFixture::SetUp();
    ASSERT_NE(server_->port(), 0);
    // The three bases are, in order, the API, the bucket endpoint and the address that uploaded
    // files are served from.
    useSettings(server_->url("/api/v1/"), server_->url("/oss/"), server_->url("/files/"));
  }

  template <typename T, typename Start>
  CallResult<T> call(Start start) {
    // context_ is passed as the receiver, so the call's answer reaches the test's own context.
    const auto result =
        test::await<CallResult<T>>([&](Callback<T> done) { start(&context_, done); });
    EXPECT_TRUE(result.has_value()) << "the call never reported back";
    // A call that never reports back gives a default result, so later checks fail instead of
    // reading an empty optional.
    return result.value_or(CallResult<T>{});
  }

  // A fresh account, signed in as the login screen would leave it.
  User signUp(const QString& password = QStringLiteral("secret-1")) {
    // Epoch milliseconds make the account name unique on the server that every test shares.
    account_ = QStringLiteral("user%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    const auto result = call<QString>([&](QObject* c, Callback<QString> done) {
      api::userSignup(app(), account_, password, c, done);
    });
    EXPECT_TRUE(result.succeeded());
    // The enciphered user text is stored under cachedUser, which later calls use as their
    // signed-in state.
    store().set(keys::cachedUser, result.value);
    const std::optional<User> user = User::fromJson(
        QJsonDocument::fromJson(aesDecode(test::buildCipher(), result.value).toUtf8()).object());
    EXPECT_TRUE(user.has_value());
    return user.value_or(User{});
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = tempPath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QString upload(const QString& path) { return upload(path, AliOss(app())); }
  // This overload takes an AliOss set up by the caller, such as one with its own clock. If nothing
  // ever reports back, the result is empty rather than "err".
  QString upload(const QString& path, const AliOss& oss) {
    const auto address =
        test::await<QString>([&](auto done) { oss.aliossUpload(path, &context_, done); });
    EXPECT_TRUE(address.has_value());
    return address.value_or(QString());
  }

  static test::ServerProcess* server_;
  QString account_;
};

test::ServerProcess* RealServerTest::server_ = nullptr;

TEST_F(RealServerTest, AccountLifeFromSignUpToDeletion) {
  const User user = signUp(QStringLiteral("secret-1"));
  EXPECT_EQ(user.account, account_);
  // The check expects the server to issue user ids of 32 characters.
  EXPECT_EQ(user.id.size(), 32);

  const auto login = call<QString>([&](QObject* c, Callback<QString> done) {
    api::userLogin(app(), account_, QStringLiteral("secret-1"), c, done);
  });
  ASSERT_TRUE(login.succeeded());
  // The deciphered texts are compared, not the stored cipher text.
  EXPECT_EQ(aesDecode(test::buildCipher(), login.value),
            aesDecode(test::buildCipher(), store().value(keys::cachedUser)));

  const auto check = call<CheckAnswer>(
      [&](QObject* c, Callback<CheckAnswer> done) { api::userCheck(app(), c, done); });
  ASSERT_TRUE(check.succeeded());
  EXPECT_EQ(check.value.update, 0);
  EXPECT_EQ(check.value.kick_out, 0);
  EXPECT_EQ(aesDecode(test::buildCipher(), check.value.user),
            aesDecode(test::buildCipher(), login.value));

  // A forgotten password: the code arrives by mail, the old password stops working.
  ASSERT_TRUE(call<NoFields>([&](QObject* c, Callback<NoFields> done) {
                api::userVerifyCode(app(), account_, c, done);
              }).succeeded());
  // The server process keeps the code it mailed for the account, and the code must have 6
  // characters.
  const QString code = QString::fromStdString(server_->mailedCode(account_.toStdString()));
  ASSERT_EQ(code.size(), 6);
  ASSERT_TRUE(call<NoFields>([&](QObject* c, Callback<NoFields> done) {
                api::userResetPass(app(), account_, code, QStringLiteral("secret-2"), c, done);
              }).succeeded());
  const auto oldPassword = call<QString>([&](QObject* c, Callback<QString> done) {
    api::userLogin(app(), account_, QStringLiteral("secret-1"), c, done);
  });
  // The old password is refused after the reset, while the new one succeeds.
  EXPECT_EQ(oldPassword.status, CallStatus::Refused);
  const auto newPassword = call<QString>([&](QObject* c, Callback<QString> done) {
    api::userLogin(app(), account_, QStringLiteral("secret-2"), c, done);
  });
  ASSERT_TRUE(newPassword.succeeded());
  store().set(keys::cachedUser, newPassword.value);

  // Clearing the feedback first means the counts below belong to the deletion alone: one busy
  // indicator shown and dismissed, and no toast.
  feedback_.clear();
  ASSERT_TRUE(call<NoFields>([&](QObject* c, Callback<NoFields> done) {
                api::userDeleteAccount(app(), user.id, c, done);
              }).succeeded());
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  EXPECT_EQ(feedback_.busyShown, 1);
  EXPECT_EQ(feedback_.busyDismissed, 1);
  // The deleted account's session is over: silently.
  const auto after =
      call<QList<MyChannelList>>([&](QObject* c, Callback<QList<MyChannelList>> done) {
        api::myChannelListList(app(), c, done);
      });
  // After deletion, a call that needs a session is refused with the no-session text, and nothing
  // is toasted.
  EXPECT_EQ(after.status, CallStatus::Refused);
  EXPECT_EQ(after.errorDesc, QString::fromLatin1(kNoSession));
  EXPECT_TRUE(feedback_.toasts.isEmpty());
}

TEST_F(RealServerTest, PlaySourcesFromUrlShareAndFile) {
  signUp();
  using Lists = QList<MyChannelList>;
  using One = api::ChannelListAnswer;
  const auto empty = call<Lists>(
      [&](QObject* c, Callback<Lists> done) { api::myChannelListList(app(), c, done); });
  ASSERT_TRUE(empty.succeeded());
  EXPECT_TRUE(empty.value.isEmpty());

  const auto fromUrl = call<One>([&](QObject* c, Callback<One> done) {
    // The spaces around the address are trimmed, and the source reports from = 1. A file gives 2
    // and a share code gives 3 below.
    api::myChannelListAddFromUrl(app(), QStringLiteral("News"),
                                 QStringLiteral("  http://tv.example/a.m3u "), c, done);
  });
  ASSERT_TRUE(fromUrl.succeeded() && fromUrl.value);
  EXPECT_EQ(fromUrl.value->from, 1);
  EXPECT_EQ(fromUrl.value->name, QStringLiteral("News"));
  EXPECT_EQ(fromUrl.value->url, QStringLiteral("http://tv.example/a.m3u"));

  const auto renamed = call<One>([&](QObject* c, Callback<One> done) {
    api::myChannelListEditName(app(), fromUrl.value->id, QStringLiteral("新闻"), c, done);
  });
  ASSERT_TRUE(renamed.succeeded() && renamed.value);
  EXPECT_EQ(renamed.value->name, QStringLiteral("新闻"));

  // A file: unknown by its digest, uploaded, then known.
  const QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"A\",One\nhttp://tv.example/1\n";
  const QString path = writeFile(QStringLiteral("tv.m3u"), text);
  // The digest is looked up under the FileMd5 field before the upload ("0"), and under Md5 once a
  // source carries it ("1", with the file's address and share code).
  const QString md5 = md5Encode(QString::fromUtf8(text));
  const auto unknown = call<FileCheck>([&](QObject* c, Callback<FileCheck> done) {
    api::myChannelListCheckFileMd5(app(), Md5Field::FileMd5, md5, c, done);
  });
  ASSERT_TRUE(unknown.succeeded());
  EXPECT_EQ(unknown.value.file_exist, QStringLiteral("0"));
  const QString address = upload(path);
  ASSERT_TRUE(address.startsWith(QString::fromStdString(server_->url("/files/url/"))))
      << address.toStdString();
  ASSERT_TRUE(address.endsWith(QStringLiteral(".m3u")));

  // The uploaded object is fetched back from the server's own port using the address's path, and
  // must match the bytes written.
  httplib::Client web("127.0.0.1", server_->port());
  const auto got = web.Get(QUrl(address).path().toStdString());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(QByteArray::fromStdString(got->body), text);

  const auto fromFile = call<One>([&](QObject* c, Callback<One> done) {
    api::myChannelListAddFromFile(app(), QStringLiteral("File"), QString::fromUtf8(text), address,
                                  md5, 0, c, done);
  });
  ASSERT_TRUE(fromFile.succeeded() && fromFile.value);
  EXPECT_EQ(fromFile.value->from, 2);
  EXPECT_EQ(fromFile.value->url, address);

  const auto known = call<FileCheck>([&](QObject* c, Callback<FileCheck> done) {
    api::myChannelListCheckFileMd5(app(), Md5Field::Md5, md5, c, done);
  });
  ASSERT_TRUE(known.succeeded());
  EXPECT_EQ(known.value.file_exist, QStringLiteral("1"));
  EXPECT_EQ(known.value.file_url, address);
  // The share code is a number in the digest answer and text on the source, hence the conversion.
  EXPECT_EQ(QString::number(known.value.share_code), fromFile.value->share_code);

  const auto shared = call<One>([&](QObject* c, Callback<One> done) {
    api::myChannelListAddFromShare(app(), QStringLiteral("Shared"), fromFile.value->share_code, c,
                                   done);
  });
  ASSERT_TRUE(shared.succeeded() && shared.value);
  EXPECT_EQ(shared.value->from, 3);
  EXPECT_EQ(shared.value->url, address);

  const QString otherPath = writeFile(QStringLiteral("other.txt"), "One,http://tv.example/2\n");
  const QString otherAddress = upload(otherPath);
  ASSERT_TRUE(otherAddress.endsWith(QStringLiteral(".txt")));
  // The source first added from a URL now points at the second uploaded file.
  const auto replaced = call<One>([&](QObject* c, Callback<One> done) {
    api::myChannelListEditFromFile(app(), fromUrl.value->id, otherAddress,
                                   md5Encode(QStringLiteral("One,http://tv.example/2\n")), c, done);
  });
  ASSERT_TRUE(replaced.succeeded() && replaced.value);
  EXPECT_EQ(replaced.value->url, otherAddress);

  const auto all = call<Lists>(
      [&](QObject* c, Callback<Lists> done) { api::myChannelListList(app(), c, done); });
  ASSERT_TRUE(all.succeeded());
  // The URL source, the file source and the shared source make three.
  EXPECT_EQ(all.value.size(), 3);

  ASSERT_TRUE(call<NoFields>([&](QObject* c, Callback<NoFields> done) {
                api::myChannelListDelete(app(), shared.value->id, c, done);
              }).succeeded());
  const auto left = call<Lists>(
      [&](QObject* c, Callback<Lists> done) { api::myChannelListList(app(), c, done); });
  EXPECT_EQ(left.value.size(), 2);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  // Every busy indicator that was shown was also dismissed.
  EXPECT_EQ(feedback_.busyShown, feedback_.busyDismissed);
}

using Outcome = std::pair<CallStatus, QString>;
using Report = std::function<void(Outcome)>;

template <typename T>
Callback<T> report(Report done) {
  return [done](CallResult<T> result) { done({result.status, result.errorDesc}); };
}

// Each refusal of the server ends in its own text as a toast, with nothing stored.
TEST_F(RealServerTest, RefusalsEndInTheServersText) {
  signUp();
  const QString account = account_;
  const QString storedUser = store().value(keys::cachedUser);
  // No source has this id on the server.
  const QString missing = QStringLiteral("999999999");
  const QString web = QStringLiteral("http://tv.example/");
  using One = api::ChannelListAnswer;
  struct Case {
    const char* label;
    std::function<void(QObject*, Report)> start;
    QString text;
  };
  const Case cases[] = {
      {"sign up twice",
       [&](QObject* c, Report r) { api::userSignup(app(), account, "x", c, report<QString>(r)); },
       "This account already exists"},
      {"sign up without an e-mail address",
       [&](QObject* c, Report r) {
         api::userSignup(app(), "not-an-address", "x", c, report<QString>(r));
       },
       "username is incorrect"},
      {"wrong password",
       [&](QObject* c, Report r) {
         api::userLogin(app(), account, "wrong", c, report<QString>(r));
       },
       "Account or password is incorrect"},
      {"wrong verification code",
       [&](QObject* c, Report r) {
         api::userResetPass(app(), account, "12345", "y", c, report<NoFields>(r));
       },
       "Verification code is incorrect or has expired"},
      {"delete someone else's account",
       [&](QObject* c, Report r) {
         api::userDeleteAccount(app(), QString(32, QLatin1Char('a')), c, report<NoFields>(r));
       },
       "You can only delete your own account"},
      {"source without a name",
       [&](QObject* c, Report r) {
         api::myChannelListAddFromUrl(app(), " ", web, c, report<One>(r));
       },
       "Input Name First"},
      {"address that is not the web",
       [&](QObject* c, Report r) {
         api::myChannelListAddFromUrl(app(), "n", "ftp://tv.example/", c, report<One>(r));
       },
       "Only http and https addresses are supported"},
      {"file without content",
       [&](QObject* c, Report r) {
         api::myChannelListAddFromFile(app(), "n", QString(), web, md5Encode(QString()), 0, c,
                                       report<One>(r));
       },
       "file content cannot be empty"},
      {"share code too short",
       [&](QObject* c, Report r) {
         api::myChannelListAddFromShare(app(), "n", "12", c, report<One>(r));
       },
       "A share code is 4 to 10 digits"},
      {"share code nobody has",
       [&](QObject* c, Report r) {
         api::myChannelListAddFromShare(app(), "n", "9999999999", c, report<One>(r));
       },
       "Share code not found"},
      {"rename a source that is not there",
       [&](QObject* c, Report r) {
         api::myChannelListEditName(app(), missing, "n", c, report<One>(r));
       },
       "Play source not found"},
      {"new file for a source that is not there",
       [&](QObject* c, Report r) {
         api::myChannelListEditFromFile(app(), missing, web, md5Encode("x"), c, report<One>(r));
       },
       "Play source not found"},
      {"delete a source that is not there",
       [&](QObject* c, Report r) {
         api::myChannelListDelete(app(), missing, c, report<NoFields>(r));
       },
       "Play source not found"},
      {"digest that is not one",
       [&](QObject* c, Report r) {
         api::myChannelListCheckFileMd5(app(), Md5Field::FileMd5, "xyz", c, report<FileCheck>(r));
       },
       "Invalid file digest"},
  };
  // For each case the feedback is cleared. The call must then end Refused with the server's text,
  // toast exactly that text once, show and dismiss the busy indicator once, and leave the stored
  // user as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    feedback_.clear();
    const auto outcome =
        test::await<Outcome>([&](std::function<void(Outcome)> done) { c.start(&context_, done); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->first, CallStatus::Refused);
    EXPECT_EQ(outcome->second, c.text);
    EXPECT_EQ(feedback_.toasts, QStringList{c.text});
    EXPECT_EQ(feedback_.busyShown, 1);
    EXPECT_EQ(feedback_.busyDismissed, 1);
    EXPECT_EQ(store().value(keys::cachedUser), storedUser);
  }
}

// No sign-up happens here, so there is no session.
TEST_F(RealServerTest, SignedOutCallsEndInNosession) {
  feedback_.clear();
  const auto list =
      call<QList<MyChannelList>>([&](QObject* c, Callback<QList<MyChannelList>> done) {
        api::myChannelListList(app(), c, done);
      });
  EXPECT_EQ(list.status, CallStatus::Refused);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  // The credential request shows even "Nosession", and the upload gives up.
  const QString address = upload(writeFile(QStringLiteral("a.m3u"), "#EXTM3U\n"));
  // The upload reports "err" instead of an address, and, unlike the list call, it toasts the
  // no-session text.
  EXPECT_EQ(address, QStringLiteral("err"));
  EXPECT_EQ(feedback_.toasts, QStringList{QString::fromLatin1(kNoSession)});
}

TEST_F(RealServerTest, CheckReportsUpdateAndKickOut) {
  signUp();
  feedback_.clear();
  // The admin command publishes a forced minor update. The next check reports it in update,
  // update_url, forced_update and update_type.
  ASSERT_TRUE(server_->admin(
      {"publish-update", "--url", "https://example.org/get", "--type", "minor", "--forced"}));
  const auto update = call<CheckAnswer>(
      [&](QObject* c, Callback<CheckAnswer> done) { api::userCheck(app(), c, done); });
  ASSERT_TRUE(update.succeeded());
  EXPECT_EQ(update.value.update, 1);
  EXPECT_EQ(update.value.update_url, QStringLiteral("https://example.org/get"));
  EXPECT_EQ(update.value.forced_update, 1);
  EXPECT_EQ(update.value.update_type, QStringLiteral("minor"));
  EXPECT_EQ(update.value.kick_out, 0);

  // Kicking the account turns kick_out to 1 at the next check.
  ASSERT_TRUE(server_->admin({"kick", account_.toStdString()}));
  const auto kicked = call<CheckAnswer>(
      [&](QObject* c, Callback<CheckAnswer> done) { api::userCheck(app(), c, done); });
  ASSERT_TRUE(kicked.succeeded());
  EXPECT_EQ(kicked.value.kick_out, 1);
  EXPECT_EQ(feedback_.busyShown, 0);  // the check runs without the indicator
}

// Two uploads share one set of credentials; once the clock passes their
// expiry, the next upload fetches new ones. A cache without expiry is unused.
TEST_F(RealServerTest, CredentialCacheSavesCallsUntilItExpires) {
  signUp();
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The clock is taken by reference, so moving now moves the expiry decisions of this AliOss.
  const AliOss oss(app(), [&now] { return now; });
  const QString path = writeFile(QStringLiteral("tv.m3u"), "#EXTM3U\n");
  const std::string sts = "/api/v1/sts_token";
  const int before = server_->requestsTo(sts, 0);

  EXPECT_NE(upload(path, oss), QStringLiteral("err"));
  const QString firstToken = store().value(keys::cachedSTSToken);
  // The stored expiry is the clock at fetch time plus 3,500,000 ms.
  EXPECT_EQ(store().value(keys::cachedSTSTokenExpireTime), now + 3'500'000);
  EXPECT_NE(upload(path, oss), QStringLiteral("err"));
  EXPECT_EQ(server_->requestsTo(sts, before + 1), before + 1);
  EXPECT_EQ(store().value(keys::cachedSTSToken), firstToken);
  // The cache holds the whole object, enciphered.
  const QJsonObject cached =
      QJsonDocument::fromJson(aesDecode(test::buildCipher(), firstToken).toUtf8()).object();
  EXPECT_TRUE(cached.value(QLatin1String("AccessKeySecret")).isString());
  EXPECT_TRUE(cached.contains(QLatin1String("Expiration")));

  // At 3,499,999 ms later the cache is still used. One more millisecond reaches the stored expiry
  // exactly, and that counts as expired.
  now += 3'499'999;
  EXPECT_NE(upload(path, oss), QStringLiteral("err"));
  EXPECT_EQ(server_->requestsTo(sts, before + 1), before + 1);
  now += 1;
  // The server would still honour the old credentials (it grants an hour):
  // only the client's own expiry decides that new ones are asked for.
  EXPECT_NE(upload(path, oss), QStringLiteral("err"));
  EXPECT_EQ(server_->requestsTo(sts, before + 2), before + 2);
  EXPECT_NE(store().value(keys::cachedSTSToken), firstToken);

  // An expiry of 0 is always in the past, so the next upload asks for new credentials.
  store().set(keys::cachedSTSTokenExpireTime, 0);
  EXPECT_NE(upload(path, oss), QStringLiteral("err"));
  EXPECT_EQ(server_->requestsTo(sts, before + 3), before + 3);
}

// Account A's credentials never serve account B on the same machine: A
// uploads, deletes the account (the server drops its grants) or logs out, B
// signs up and uploads at once with credentials of its own.
TEST_F(RealServerTest, UploadCredentialsChangeHandsWithTheAccount) {
  const QString path = writeFile(QStringLiteral("tv.m3u"), "#EXTM3U\n");
  const std::string sts = "/api/v1/sts_token";
  for (const bool deleted : {true, false}) {
    const User a = signUp();
    ASSERT_NE(upload(path), QStringLiteral("err"));
    ASSERT_FALSE(store().value(keys::cachedSTSToken).isEmpty());
    if (deleted) {
      ASSERT_TRUE(call<NoFields>([&](QObject* c, Callback<NoFields> done) {
                    api::userDeleteAccount(app(), a.id, c, done);
                  }).succeeded());
    }
    // Forgetting the session removes both the cached credentials and their expiry.
    app().session().forget();
    EXPECT_FALSE(store().get(keys::cachedSTSToken).has_value());
    EXPECT_FALSE(store().get(keys::cachedSTSTokenExpireTime).has_value());

    // Whatever is still cached when B signs in (here a stand-in for A's) goes too.
    const QString aToken =
        aesEncode(test::buildCipher(), QStringLiteral("{\"AccessKeyId\":\"STS.of-a\"}"));
    // These credentials are written under A's name, with a minute left, just before B signs in.
    store().set(keys::cachedSTSToken, aToken);
    store().set(keys::cachedSTSTokenExpireTime, QDateTime::currentMSecsSinceEpoch() + 60'000);
    const QString b = QStringLiteral("b%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    const auto signedUp = call<QString>([&](QObject* c, Callback<QString> done) {
      api::userSignup(app(), b, "secret-2", c, done);
    });
    ASSERT_TRUE(signedUp.succeeded());
    // Signing in with B's user text must clear that cached entry.
    ASSERT_TRUE(app().session().signIn(signedUp.value));
    EXPECT_FALSE(store().get(keys::cachedSTSToken).has_value());

    const int before = server_->requestsTo(sts, 0);
    feedback_.clear();
    EXPECT_NE(upload(path), QStringLiteral("err")) << "deleted " << deleted;
    // B's first upload asks for exactly one new grant and shows no toast, whether A was deleted or
    // only signed out.
    EXPECT_EQ(server_->requestsTo(sts, before + 1), before + 1);
    EXPECT_TRUE(feedback_.toasts.isEmpty());
  }
}

// Credentials that the bucket refuses as such (unknown, evicted, expired) are
// dropped and the upload is tried once more with fresh ones; any other
// refusal is final.
TEST_F(RealServerTest, RefusedCredentialsAreReplacedOnce) {
  signUp();
  const QString path = writeFile(QStringLiteral("tv.m3u"), "#EXTM3U\n");
  const std::string sts = "/api/v1/sts_token";
  ASSERT_NE(upload(path), QStringLiteral("err"));
  const QJsonObject good =
      QJsonDocument::fromJson(
          aesDecode(test::buildCipher(), store().value(keys::cachedSTSToken)).toUtf8())
          .object();
  auto cache = [&](const QJsonObject& token) {
    // The token is stored as compact JSON in enciphered form, with an expiry ten minutes ahead, so
    // the cache counts as fresh.
    store().set(keys::cachedSTSToken,
                aesEncode(test::buildCipher(),
                          QString::fromUtf8(QJsonDocument(token).toJson(QJsonDocument::Compact))));
    store().set(keys::cachedSTSTokenExpireTime, QDateTime::currentMSecsSinceEpoch() + 600'000);
  };
  QJsonObject unknown = good;
  unknown[QLatin1String("AccessKeyId")] = QStringLiteral("STS.unknownunknownunknown");
  QJsonObject wrongSecret = good;
  wrongSecret[QLatin1String("AccessKeySecret")] = QStringLiteral("not-the-secret");
  struct Case {
    const char* what;
    QJsonObject cached;
    bool succeeds;
    int stsCalls;
  };
  // An unknown key id is dropped and replaced, so the upload succeeds after one new grant. A wrong
  // secret is a refusal of another kind: the upload fails with no grant asked for.
  const Case cases[] = {
      {"unknown key id", unknown, true, 1},
      {"signature of another secret", wrongSecret, false, 0},
  };
  // The server's request log may still lack the newest lines, so the calls
  // are counted up from the one grant of the first upload rather than read
  // back from the log before each step.
  int grants = server_->requestsTo(sts, 1);
  for (const Case& c : cases) {
    cache(c.cached);
    EXPECT_EQ(upload(path) != QStringLiteral("err"), c.succeeds) << c.what;
    grants += c.stsCalls;
    EXPECT_EQ(server_->requestsTo(sts, grants), grants) << c.what;
  }

  // More than twenty devices on one account: the server evicts the oldest
  // grants, and the device holding one heals at its next upload.
  cache(good);
  // Twenty more grants on the same account push the cached one out on the server's side.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(call<QJsonObject>([&](QObject* c, Callback<QJsonObject> done) {
                  api::stsToken(app(), c, done);
                }).succeeded());
  }
  EXPECT_NE(upload(path), QStringLiteral("err"));
  // The twenty grants above and the one made by the healing upload.
  grants += 20 + 1;
  EXPECT_EQ(server_->requestsTo(sts, grants), grants);
  // After healing, the cache holds a different key id from the evicted one.
  EXPECT_NE(QJsonDocument::fromJson(
                aesDecode(test::buildCipher(), store().value(keys::cachedSTSToken)).toUtf8())
                .object()
                .value(QLatin1String("AccessKeyId")),
            good.value(QLatin1String("AccessKeyId")));
}

}  // namespace
}  // namespace velmaro
