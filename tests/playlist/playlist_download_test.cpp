#include "model/playlist_download.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "i18n/message.h"
#include "model/preference_store.h"
#include "support/http_test_server.h"
#include "tool/app_context.h"
#include "tool/feedback.h"

namespace velmaro {
namespace {

class RecordingFeedback final : public Feedback {
 public:
  void showToast(const QString& text) override { toasts << text; }
  void showBusy() override { ++busy; }
  void dismissBusy() override { --busy; }
  QStringList toasts;
  int busy = 0;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.setFeedback(&feedback_);
    server_.serveText("/list.m3u", "#EXTM3U\n#EXTINF:-1,湖南卫视\nhttp://a\n");
    server_.serveText("/empty", "");
    server_.serveText("/no-content", "", 204);
    server_.serveText("/partial", "half", 206);
    server_.serveText("/broken", "A,\xff,http://a\n");
    for (int i = 1; i <= 6; ++i) {
      server_.redirect("/hop" + std::to_string(i),
                       i == 1 ? "/list.m3u" : "/hop" + std::to_string(i - 1));
    }
    server_.redirect("/to-file", "file:///etc/hostname");
    server_.stall("/silent");
  }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }

  // Runs the screens' download and waits for its answer.
  QByteArray fetchForScreen(const QString& address, int silenceMs = kPlaylistSilenceTimeoutMs) {
    QObject context;
    std::optional<QByteArray> text;
    QEventLoop loop;
    getContentFormUrl(
        context_, address, &context,
        [&](QByteArray body) {
          text = std::move(body);
          loop.quit();
        },
        silenceMs);
    EXPECT_EQ(feedback_.busy, 1) << "busy indicator shown while it runs";
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(text.has_value()) << address.toStdString();
    EXPECT_EQ(feedback_.busy, 0) << "busy indicator dismissed";
    return text.value_or("unanswered");
  }

  test::HttpTestServer server_;
  RecordingFeedback feedback_;
  QTemporaryDir dir_;
  PreferenceStore store_{dir_.filePath(QStringLiteral("store.db"))};
  AppContext context_{store_, Settings::fromBuild(), QLocale(QStringLiteral("zh_CN"))};
};

struct Expected {
  const char* path;
  QByteArray text;
  const char* toastKey;  // nullptr: no toast
};

TEST_F(DownloadTest, ScreensGetTheTextOrTheMatchingToast) {
  const Expected cases[] = {
      {"/list.m3u", "#EXTM3U\n#EXTINF:-1,湖南卫视\nhttp://a\n", nullptr},
      {"/hop5", "#EXTM3U\n#EXTINF:-1,湖南卫视\nhttp://a\n", nullptr},
      {"/broken", "A,\xef\xbf\xbd,http://a\n", nullptr},
      {"/empty", "", "network_error3"},
      {"/no-content", "", "network_error2"},
      {"/partial", "", "network_error2"},
      {"/missing", "", "network_error"},
      {"/hop6", "", "network_error"},
      {"/to-file", "", "network_error"},
  };
  for (const Expected& c : cases) {
    feedback_.toasts.clear();
    EXPECT_EQ(fetchForScreen(url(c.path)), c.text) << c.path;
    const QStringList toasts =
        c.toastKey ? QStringList{context_.messages().lookup(c.toastKey)} : QStringList{};
    EXPECT_EQ(feedback_.toasts, toasts) << c.path;
  }
  EXPECT_EQ(server_.requestCount("/list.m3u"), 2u) << "five redirects followed, the sixth refused";
}

TEST_F(DownloadTest, RefusedConnectionIsANetworkError) {
  const QString refused =
      QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(test::HttpTestServer::closedPort());
  EXPECT_EQ(fetchForScreen(refused), QByteArray());
  EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")});
}

TEST_F(DownloadTest, ASilentServerEndsInANetworkErrorInsteadOfHangingTheWindow) {
  EXPECT_EQ(fetchForScreen(url("/silent"), 300), QByteArray());
  EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")});
  EXPECT_EQ(server_.requestCount("/silent"), 1u);
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched) {
  for (const char* address : {"file:///etc/hostname", "qrc:/img/logo.png", "data:,A%2Chttp://a",
                              "ftp://127.0.0.1/list", "/etc/hostname", ""}) {
    feedback_.toasts.clear();
    EXPECT_EQ(fetchForScreen(QString::fromLatin1(address)), QByteArray()) << address;
    EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")})
        << address;
  }
  EXPECT_TRUE(isDownloadableUrl(QUrl(QStringLiteral("HTTPS://example.org/a.m3u"))));
}

TEST_F(DownloadTest, LauncherVariantIsQuietAndGivesEmptyOnEveryFailure) {
  for (const char* path : {"/list.m3u", "/empty", "/no-content", "/missing"}) {
    QObject context;
    std::optional<QByteArray> text;
    QEventLoop loop;
    getContentFormUrlQuietly(url(path), &context, [&](QByteArray body) {
      text = std::move(body);
      loop.quit();
    });
    loop.exec();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->isEmpty(), std::string(path) != "/list.m3u") << path;
  }
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  EXPECT_EQ(feedback_.busy, 0);
}

TEST_F(DownloadTest, AGoneScreenHearsNothingAndTheIndicatorStillGoes) {
  bool answered = false;
  auto context = std::make_unique<QObject>();
  getContentFormUrl(context_, url("/silent"), context.get(), [&](QByteArray) { answered = true; });
  EXPECT_EQ(feedback_.busy, 1);
  QEventLoop loop;
  QTimer::singleShot(100, &loop, [&] { context.reset(); });
  QTimer::singleShot(400, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(answered);
  EXPECT_EQ(feedback_.busy, 0);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
}

}  // namespace
}  // namespace velmaro
