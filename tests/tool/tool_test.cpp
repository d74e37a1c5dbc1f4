/*
 * Tests the Qt-facing helpers: the cipher wrappers and MD5, the context's use of its own cipher
 * settings for every enciphered value it reads or writes, the asynchronous file digest, and the
 * network reachability checks. The asynchronous calls answer through a callback tied to a QObject
 * context; the local waitFor pumps the event loop until the callback fills an optional. Each
 * answer is compared with an independent computation, or with local ports known to be listening or
 * closed.
 */
#include "tool/tool.h"
#include "model/cipher_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "model/groups_json.h"
#include "model/playlist_cache.h"
#include "model/playlist_tags.h"
#include "model/preference_store.h"
#include "playlist/playlist_channels.h"
#include "support/build_cipher.h"
#include "support/store_context.h"
#include "velmaro/cipher.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

// Pumps the event loop in slices of up to 50 ms until slot is filled or timeoutMs pass, and
// returns slot, which is empty on a timeout.
template <typename T>
std::optional<T> waitFor(std::optional<T>& slot, int timeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!slot && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return slot;
}

TEST(Tool, QtFacingCipherRoundTripsAndFailsEmpty) {
  // Mixes non-Latin text, punctuation and a URL, so the round trip covers multi-byte UTF-8.
  const QString text = QStringLiteral("中文 channel, http://127.0.0.1/x.m3u8");
  const Cipher& cipher = test::buildCipher();
  EXPECT_EQ(aesDecode(cipher, aesEncode(cipher, text)), text);
  // Text that is not cipher text decodes to an empty string rather than failing loudly.
  EXPECT_EQ(aesDecode(cipher, QStringLiteral("%%%")), QString());
  // The digest of "abc" is compared as fixed lowercase hex, so the case of the output is checked
  // as well.
  EXPECT_EQ(md5Encode(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

// A run reads and writes every enciphered value with its own context's key
// and IV: on other settings than the build's it reads back what it wrote,
// and refuses what the build's key enciphered, whichever reader is asked.
TEST(AppContext, DeciphersWithItsOwnSettingsOnly) {
  Settings other = Settings::fromBuild();
  other.cipherKey = "0123456789abcdef";
  other.cipherIv = "fedcba9876543210";
  // Guards the test's premise: with equal keys, the refusal checks below would prove nothing.
  ASSERT_NE(other.cipherKey, Settings::fromBuild().cipherKey);
  test::StoreContext app(QLocale(QLocale::English, QLocale::UnitedStates), other);
  PreferenceStore& store = app.store;
  AppContext& context = app.context;

  const std::string groups =
      R"([{"name":"G","channels":[{"name":"A","group":"G","urls":"http://127.0.0.1/a"}]}])";
  const std::string playlist =
      "#EXTM3U url-tvg=\"http://127.0.0.1/g.xml\"\n"
      "#EXTINF:-1 tvg-id=\"a.tv\",A\nhttp://127.0.0.1/a\n";
  // The marker put before the cipher text to form an enciphered playlist as the channel check
  // takes it.
  const QString enciphered = QStringLiteral("#EXTM3U\n#xm3ux#,");
  const QString source = QStringLiteral("http://127.0.0.1/l");
  auto encode = [](const Cipher& writer, const std::string& text) {
    return QString::fromStdString(writer.encode(text));
  };
  struct Reader {
    const char* name;
    // Stores or hands over a value enciphered by writer; whether the run reads it.
    std::function<bool(const Cipher& writer)> reads;
  };
  // Each reader writes fresh values before reading, so running it with the build's cipher after
  // the context's overwrites what the first run stored.
  const Reader readers[] = {
      {"stored value",
       [&](const Cipher& writer) {
         store.set(keys::cachedUrl, encode(writer, source.toStdString()));
         return context.session().deciphered(keys::cachedUrl) == source;
       }},
      {"signed-in user",
       [&](const Cipher& writer) {
         store.set(keys::cachedUser, encode(writer, R"({"id":"7"})"));
         const std::optional<User> user = context.session().user();
         return user && user->id == QStringLiteral("7");
       }},
      {"user in an answer",
       [&](const Cipher& writer) {
         return Session::userOf(context.cipher(), encode(writer, R"({"id":"7"})")).has_value();
       }},
      {"cached groups",
       [&](const Cipher& writer) {
         return decodeCachedGroups(encode(writer, groups), context.cipher()).has_value();
       }},
      {"cached guide tags",
       [&](const Cipher& writer) {
         const std::string tags = R"({"guides":["http://127.0.0.1/g.xml"],"channels":[]})";
         return !decodeCachedTags(encode(writer, tags), context.cipher()).guideAddresses.isEmpty();
       }},
      {"playlist in use",
       [&](const Cipher& writer) {
         store.set(keys::cachedChannelLists, encode(writer, groups));
         store.set(keys::cachedUrl, encode(writer, source.toStdString()));
         const PlaylistCache cache(store, context.cipher());
         return cache.groups().has_value() && cache.sourceUrl() == source;
       }},
      {"own guide address",
       [&](const Cipher& writer) {
         const QString guide = QStringLiteral("http://127.0.0.1/own.xml");
         // Written with writer but read back with the context's cipher, so the build writer must
         // fail the comparison.
         return setOwnGuideAddress(store, writer, source, guide) &&
                ownGuideAddress(store, context.cipher(), source) == guide;
       }},
      {"enciphered playlist",
       [&](const Cipher& writer) {
         const QByteArray content = (enciphered + encode(writer, playlist)).toUtf8();
         return bool(checkChannels(content, context.messages(), context.cipher()));
       }},
  };
  const Cipher& build = test::buildCipher();
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    // Each reader must accept values written under the context's own key and IV, and must reject
    // those written under the build's.
    EXPECT_TRUE(reader.reads(context.cipher()));
    EXPECT_FALSE(reader.reads(build));
  }

  // What the run writes is under its own key: the play-source cache of an
  // enciphered playlist and a value kept by the session.
  QByteArray content = (enciphered + encode(context.cipher(), playlist)).toUtf8();
  ASSERT_TRUE(getChannelsAndCache(store, context.messages(), context.cipher(), source, content));
  ASSERT_TRUE(context.session().setEnciphered(keys::ownGuideAddresses, QStringLiteral("{}")));
  for (const TextKey& key : {keys::cachedUrl, keys::cachedContent, keys::cachedChannelLists,
                             keys::cachedChannelTags, keys::ownGuideAddresses}) {
    SCOPED_TRACE(key.name);
    const QString stored = store.value(key);
    ASSERT_FALSE(stored.isEmpty());
    // aesDecode gives an empty string on failure, so a non-empty result under the context's cipher
    // and an empty one under the build's show which key each value was written with.
    EXPECT_FALSE(aesDecode(context.cipher(), stored).isEmpty());
    EXPECT_TRUE(aesDecode(build, stored).isEmpty());
  }
}

TEST(Tool, FileMd5MatchesIndependentDigest) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Over 3 MiB and not a whole number of mebibytes, so the digest has to cover more than one read
  // and a final partial one.
  QByteArray big(3 * 1024 * 1024 + 17, '\0');
  // A fixed seed makes the random content the same on every run.
  QRandomGenerator gen(7);
  for (char& c : big) c = static_cast<char>(gen.bounded(256));
  const Case cases[] = {{"empty.txt", {}}, {"small.m3u", "#EXTM3U\n"}, {"big.m3u", big}};
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    std::optional<QString> result;
    getFileMd5(path, qApp, [&](QString md5) { result = md5; });
    // The digest must arrive through the event loop, not within getFileMd5 itself.
    EXPECT_FALSE(result) << "answered inside the call";
    ASSERT_TRUE(waitFor(result)) << c.name;
    EXPECT_EQ(*result, QString::fromLatin1(
                           QCryptographicHash::hash(c.bytes, QCryptographicHash::Md5).toHex()))
        << c.name;
  }
}

TEST(Tool, FileMd5OfMissingOrUnreadableIsEmpty) {
  QTemporaryDir dir;
  // A missing file and a folder path both must still answer, with an empty string.
  for (const QString& path : {dir.filePath(QStringLiteral("missing.txt")), dir.path()}) {
    std::optional<QString> result;
    getFileMd5(path, qApp, [&](QString md5) { result = md5; });
    ASSERT_TRUE(waitFor(result)) << path.toStdString();
    EXPECT_EQ(*result, QString()) << path.toStdString();
  }
}

TEST(Tool, FileMd5StopsWhenItsContextGoes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(2 * 1024 * 1024, 'x'));
  f.close();
  bool called = false;
  // A QObject of the test's own, so it can be deleted while the digest of the 2 MiB file may still
  // be running.
  auto* context = new QObject;
  getFileMd5(path, context, [&](QString) { called = true; });
  QCoreApplication::processEvents();
  delete context;
  // About 20 passes of up to 20 ms each give a late answer time to arrive, had the callback
  // outlived its context.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(called);
}

TEST(Tool, NetConnectCheckProbesTheApiHost) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  // Listening and then closing leaves a local port where nothing accepts connections.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 closedPort = closed.serverPort();
  closed.close();

  const std::pair<QString, bool> cases[] = {
      {QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(listening.serverPort()), true},
      {QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(closedPort), false},
      {QStringLiteral("not a url"), false},
  };
  for (const auto& [api, reachable] : cases) {
    Settings settings = Settings::fromBuild();
    settings.apiBaseUrl = api.toStdString();
    std::optional<bool> result;
    netConnectCheck(
        settings, qApp, [&](bool ok) { result = ok; }, 3000);
    ASSERT_TRUE(waitFor(result)) << api.toStdString();
    EXPECT_EQ(*result, reachable) << api.toStdString();
  }
}

// The player's check: either the account server or the stream's host is enough.
TEST(Tool, PlayerNetConnectCheckTakesEitherHost) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 closedPort = closed.serverPort();
  closed.close();
  const QString open = QStringLiteral("http://127.0.0.1:%1/").arg(listening.serverPort());
  const QString shut = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);

  struct Case {
    QString api;
    QString stream;
    bool reachable;
  };
  // The answer is true when either the API host or the stream's host accepts: an unusable stream
  // value still passes with an open API host, while a local file path with a shut API host fails.
  const Case cases[] = {
      {shut + "api/v1/", open + "live/index.m3u8", true},
      {open + "api/v1/", shut + "live/index.m3u8", true},
      {open + "api/v1/", QStringLiteral("not a url"), true},
      {shut + "api/v1/", shut + "live/index.m3u8", false},
      {shut + "api/v1/", QStringLiteral("/a/local/file.ts"), false},
  };
  for (const Case& c : cases) {
    Settings settings = Settings::fromBuild();
    settings.apiBaseUrl = c.api.toStdString();
    std::optional<bool> result;
    int answers = 0;
    netConnectCheck(
        settings, c.stream, qApp,
        [&](bool ok) {
          result = ok;
          ++answers;
        },
        3000);
    ASSERT_TRUE(waitFor(result)) << c.api.toStdString() << " " << c.stream.toStdString();
    EXPECT_EQ(*result, c.reachable) << c.api.toStdString() << " " << c.stream.toStdString();
    // Keeps pumping for about 200 ms after the first answer, so a second probe finishing later
    // would show up as a second callback.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answers, 1);
  }
}

}  // namespace
}  // namespace velmaro
