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
#include <optional>

#include "velmaro/settings.h"

namespace velmaro {
namespace {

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
  const QString text = QStringLiteral("中文 channel, http://127.0.0.1/x.m3u8");
  EXPECT_EQ(aesDecode(aesEncode(text)), text);
  EXPECT_EQ(aesDecode(QStringLiteral("%%%")), QString());
  EXPECT_EQ(md5Encode(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Tool, FileMd5MatchesIndependentDigest) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QByteArray big(3 * 1024 * 1024 + 17, '\0');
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
    EXPECT_FALSE(result) << "answered inside the call";
    ASSERT_TRUE(waitFor(result)) << c.name;
    EXPECT_EQ(*result, QString::fromLatin1(
                           QCryptographicHash::hash(c.bytes, QCryptographicHash::Md5).toHex()))
        << c.name;
  }
}

TEST(Tool, FileMd5OfMissingOrUnreadableIsEmpty) {
  QTemporaryDir dir;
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
  auto* context = new QObject;
  getFileMd5(path, context, [&](QString) { called = true; });
  QCoreApplication::processEvents();
  delete context;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(called);
}

TEST(Tool, NetConnectCheckProbesTheApiHost) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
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
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answers, 1);
  }
}

}  // namespace
}  // namespace velmaro
