/*
 * Tests the playlist download path against a local HTTP test server. It covers four pieces: the
 * screen variant getContentFormUrl, which opens a busy indicator and shows a toast on failure; the
 * quiet launcher variant; downloadPlaylist with an explicit size cap; and the looksLikeMedia
 * sniffer. The fixture registers every route in SetUp, and fetchForScreen runs one download in a
 * nested event loop, checking that the busy count is 1 during the run and 0 after it. Expected
 * toasts are looked up by message key in a zh_CN context, so they follow the app's message table.
 */
#include "playlist/playlist_download.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "model/preference_store.h"
#include "support/http_test_server.h"
#include "support/store_context.h"
#include "support/wait.h"

namespace velmaro {
namespace {

// Waits on a condition that this thread's event loop brings about.
bool waitWithEvents(const std::function<bool()>& condition) {
  // waitUntil polls the lambda, and processing events on each poll lets queued replies, timers and
  // signals on this thread run; without it the condition could not change while the test waits.
  return test::waitUntil([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

// MPEG-TS packets: a sync byte every 188 bytes and no text in between.
std::string transportStreamPackets(int count) {
  std::string packets;
  for (int i = 0; i < count; ++i) {
    // The 0xFF filler holds no newline or printable text a sniffer could take for playlist lines;
    // only the first two header bytes are set.
    std::string packet(188, '\xFF');
    packet[0] = 0x47;
    packet[1] = 0x01;
    packets += packet;
  }
  return packets;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 204 and 206 routes both answer with a status the screen must reject, and /broken carries
    // a byte that is not valid UTF-8, which the table expects replaced by U+FFFD.
    server_.serveText("/list.m3u", "#EXTM3U\n#EXTINF:-1,湖南卫视\nhttp://a\n");
    server_.serveText("/empty", "");
    server_.serveText("/no-content", "", 204);
    server_.serveText("/partial", "half", 206);
    server_.serveText("/broken", "A,\xff,http://a\n");
    // Builds the chain /hop6 → /hop5 → … → /hop1 → /list.m3u, so /hopN needs N redirects: /hop5
    // reaches the list in five, /hop6 would need six.
    for (int i = 1; i <= 6; ++i) {
      server_.redirect("/hop" + std::to_string(i),
                       i == 1 ? "/list.m3u" : "/hop" + std::to_string(i - 1));
    }
    // A redirect from HTTP to a file URL, which the table expects to end in the generic network
    // error.
    server_.redirect("/to-file", "file:///etc/hostname");
    // This route accepts the request and never answers, so only the silence timeout can end the
    // download.
    server_.stall("/silent");
    server_.streamWithoutEnd("/live.ts", transportStreamPackets(64));
    // 64 KiB of blank lines precede the only entry and the body never ends, so only the size cap
    // or abandonment stops it.
    server_.streamWithoutEnd("/endless.m3u",
                             std::string(64 * 1024, '\n') + "#EXTINF:-1,A\nhttp://a/live.m3u8\n",
                             "audio/x-mpegurl");
  }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }

  // Runs the screens' download and waits for its answer.
  QByteArray fetchForScreen(const QString& address, int silenceMs = kPlaylistSilenceTimeoutMs) {
    // The callback is tied to this object's lifetime; the lambda stores the body and quits the
    // nested loop.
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
    // Checked right after the call returns, before any event runs, so the indicator must be opened
    // synchronously.
    EXPECT_EQ(feedback_.busyOpen(), 1) << "busy indicator shown while it runs";
    // The 30 s guard turns a hang into a failure: text stays empty and value_or gives
    // "unanswered", which matches no expected body.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(text.has_value()) << address.toStdString();
    EXPECT_EQ(feedback_.busyOpen(), 0) << "busy indicator dismissed";
    return text.value_or("unanswered");
  }

  // Member order matters: app_ is declared before the two references bound into it, so it is built
  // first.
  test::HttpTestServer server_;
  test::StoreContext app_{QLocale(QStringLiteral("zh_CN"))};
  AppContext& context_ = app_.context;
  test::RecordingFeedback& feedback_ = app_.feedback;
};

// One row per route: the body the screen should receive and the key of the single expected toast.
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
    // Cleared per row so each row sees only the toast of its own download.
    feedback_.toasts.clear();
    EXPECT_EQ(fetchForScreen(url(c.path)), c.text) << c.path;
    const QStringList toasts =
        c.toastKey ? QStringList{context_.messages().lookup(c.toastKey)} : QStringList{};
    EXPECT_EQ(feedback_.toasts, toasts) << c.path;
  }
  // Two hits: one direct and one through /hop5. Following the sixth redirect of /hop6 would make
  // it three.
  EXPECT_EQ(server_.requestCount("/list.m3u"), 2u) << "five redirects followed, the sixth refused";
}

TEST_F(DownloadTest, RefusedConnectionIsANetworkError) {
  // closedPort names a port with nothing listening, so the connection is refused at once.
  const QString refused =
      QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(test::HttpTestServer::closedPort());
  EXPECT_EQ(fetchForScreen(refused), QByteArray());
  EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")});
}

TEST_F(DownloadTest, ASilentServerEndsInANetworkErrorInsteadOfHangingTheWindow) {
  // A 300 ms silence limit instead of the default keeps the test short; the single request shows
  // there is no retry.
  EXPECT_EQ(fetchForScreen(url("/silent"), 300), QByteArray());
  EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")});
  EXPECT_EQ(server_.requestCount("/silent"), 1u);
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched) {
  // Other schemes, a bare path and the empty string each give an empty body and the generic
  // network toast.
  for (const char* address : {"file:///etc/hostname", "qrc:/img/logo.png", "data:,A%2Chttp://a",
                              "ftp://127.0.0.1/list", "/etc/hostname", ""}) {
    feedback_.toasts.clear();
    EXPECT_EQ(fetchForScreen(QString::fromLatin1(address)), QByteArray()) << address;
    EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")})
        << address;
  }
  // The scheme test ignores case: uppercase HTTPS is accepted.
  EXPECT_TRUE(isDownloadableUrl(QUrl(QStringLiteral("HTTPS://example.org/a.m3u"))));
}

// A live stream given as a playlist address is refused from its first
// packets instead of filling the memory, and the screen gets its toast.
TEST_F(DownloadTest, ALiveStreamIsRefusedFromItsFirstPackets) {
  EXPECT_EQ(fetchForScreen(url("/live.ts")), QByteArray());
  EXPECT_EQ(feedback_.toasts, QStringList{context_.messages().lookup("network_error")});
  // After the answer, the server must see the client drop the connection; waiting with events lets
  // the abort reach it.
  EXPECT_TRUE(waitWithEvents([&] { return server_.streamAbandoned("/live.ts"); }));
  // Under 16 MiB sent, so the refusal came from the first packets rather than after buffering much
  // of the stream.
  EXPECT_LT(server_.streamedBytes("/live.ts"), size_t{16} << 20);
}

// A text that never ends is cut at the size cap.
TEST_F(DownloadTest, ATextWithoutEndStopsAtTheSizeCap) {
  // A 4 MiB cap is passed instead of kPlaylistMaxBytes, which the last check requires to be at
  // least 300 MiB.
  constexpr qint64 kCap = qint64{4} << 20;
  std::optional<DownloadResult> result;
  QObject context;
  QEventLoop loop;
  downloadPlaylist(
      url("/endless.m3u"), &context,
      [&](DownloadResult r) {
        result = std::move(r);
        loop.quit();
      },
      kPlaylistSilenceTimeoutMs, kCap);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome, DownloadOutcome::Failed);
  EXPECT_TRUE(result->text.isEmpty());
  EXPECT_FALSE(result->error.isEmpty());
  EXPECT_TRUE(waitWithEvents([&] { return server_.streamAbandoned("/endless.m3u"); }));
  // Buffering may push past the cap, but the server must have sent less than four times it, 16 MiB
  // here.
  EXPECT_LT(server_.streamedBytes("/endless.m3u"), size_t{4 * kCap});
  EXPECT_GE(kPlaylistMaxBytes, qint64{300} << 20) << "a million entries must still fit";
}

// Back on the busy indicator abandons the download: no toast, no answer, the
// indicator's count back where it was, and the connection closed.
TEST_F(DownloadTest, BackAbandonsTheDownloadWithoutAWord) {
  QObject context;
  bool answered = false;
  getContentFormUrl(context_, url("/endless.m3u"), &context, [&](QByteArray) { answered = true; });
  // onBack is set only if the busy indicator was opened with a Back handler.
  ASSERT_TRUE(feedback_.onBack) << "the wait can be ended with Back";
  ASSERT_TRUE(
      waitWithEvents([&] { return server_.streamedBytes("/endless.m3u") > (size_t{1} << 20); }));
  feedback_.pressBack();
  EXPECT_TRUE(waitWithEvents([&] { return server_.streamAbandoned("/endless.m3u"); }));
  // One more pass of events so a late callback or toast would land before the checks.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  EXPECT_EQ(feedback_.busyOpen(), 0);
}

struct SniffCase {
  const char* what;
  QByteArray head;
  bool media;
};

TEST(LooksLikeMedia, TellsPlaylistsFromMediaAndBinary) {
  const QByteArray ts = QByteArray::fromStdString(transportStreamPackets(3));
  // Mid-packet TS starts 100 bytes into a packet, so no sync byte is at offset 0. A NUL byte marks
  // the head as media even after a valid M3U header. A byte-order mark, GBK bytes and the
  // enciphered marker still count as text, and an empty head is not media.
  const SniffCase cases[] = {
      {"MPEG-TS", ts, true},
      {"MPEG-TS joined mid-packet", ts.sliced(100) + ts, true},
      {"NUL byte", QByteArray("#EXTM3U\n\0#EXTINF", 17), true},
      {"MP4",
       QByteArray("\0\0\0\x20"
                  "ftypisom",
                  12),
       true},
      {"Matroska", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81", true},
      {"FLV", "FLV\x01\x05", true},
      {"ADTS audio", "\xFF\xF1\x50\x80", true},
      {"M3U", "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n", false},
      {"M3U with a byte-order mark", "\xEF\xBB\xBF#EXTM3U\n", false},
      {"text list", "CCTV-1,http://a/1.m3u8\n", false},
      {"GBK text list", "\xBA\xFE\xC4\xCF,http://a\n", false},
      {"enciphered", "#xm3ux#,U2FsdGVk", false},
      {"nothing", "", false},
  };
  for (const SniffCase& c : cases) EXPECT_EQ(looksLikeMedia(c.head), c.media) << c.what;
}

// Every failure gives an empty body, and neither toasts nor the busy indicator are touched.
TEST_F(DownloadTest, LauncherVariantIsQuietAndGivesEmptyOnEveryFailure) {
  for (const char* path : {"/list.m3u", "/empty", "/no-content", "/missing"}) {
    QObject context;
    std::optional<QByteArray> text;
    QEventLoop loop;
    getContentFormUrlQuietly(url(path), &context, [&](QByteArray body) {
      text = std::move(body);
      loop.quit();
    });
    // No timeout guard here: every route answers promptly, so the loop ends on the callback.
    loop.exec();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->isEmpty(), std::string(path) != "/list.m3u") << path;
  }
  EXPECT_TRUE(feedback_.toasts.isEmpty());
  EXPECT_EQ(feedback_.busyOpen(), 0);
}

TEST_F(DownloadTest, AGoneScreenHearsNothingAndTheIndicatorStillGoes) {
  bool answered = false;
  auto context = std::make_unique<QObject>();
  getContentFormUrl(context_, url("/silent"), context.get(), [&](QByteArray) { answered = true; });
  EXPECT_EQ(feedback_.busyOpen(), 1);
  QEventLoop loop;
  // The receiver is destroyed after 100 ms while /silent still stalls. By 400 ms the callback must
  // not have run, the busy count must be 0 and no toast shown.
  QTimer::singleShot(100, &loop, [&] { context.reset(); });
  QTimer::singleShot(400, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(answered);
  EXPECT_EQ(feedback_.busyOpen(), 0);
  EXPECT_TRUE(feedback_.toasts.isEmpty());
}

}  // namespace
}  // namespace velmaro
