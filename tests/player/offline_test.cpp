// The network notice for real: the player runs in a network namespace of its
// own with only loopback up, where nothing listens on the API address of the
// build's settings, so the reachability check is refused as it is on a machine
// whose server cannot be reached. The streams are served inside the namespace,
// or come from a loopback port where nothing listens.
// Each test runs itself again in there (`unshare -n`); the outer run only
// starts it and takes the inner verdict.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include "display_fixture.h"
#include "page_support.h"
#include "support/http_test_server.h"
#include "velmaro/settings.h"

namespace velmaro::test {
namespace {

constexpr char kInsideMark[] = "VELMARO_OFFLINE_INSIDE";
const TestMedia* g_media = nullptr;

bool insideNamespace() { return qEnvironmentVariableIsSet(kInsideMark); }

// Runs the current test again in a new network namespace with loopback up.
void runInsideNamespace() {
  QProcess probe;
  probe.setProcessChannelMode(QProcess::MergedChannels);
  probe.start(QStringLiteral("unshare"), {"-n", "true"});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
      probe.exitCode() != 0)
    GTEST_SKIP() << "cannot make a network namespace here (unshare -n needs root or user "
                    "namespaces): "
                 << probe.readAll().toStdString();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kInsideMark), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("unshare"),
              {"-n", "--", "sh", "-c", R"(ip link set lo up && exec "$0" "$@")",
               QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  ASSERT_TRUE(child.waitForFinished(240000)) << "the run inside the namespace hung";
  const std::string output = child.readAll().toStdString();
  std::printf("---- inside the namespace ----\n%s---- end ----\n", output.c_str());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  // A filter that selects nothing also exits 0.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos);
}

#define RUN_INSIDE_NAMESPACE() \
  if (!insideNamespace()) {    \
    runInsideNamespace();      \
    return;                    \
  }

class OfflineNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!insideNamespace()) return;
    // The namespace holds loopback alone: no route leads out of it.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
      if (i.flags().testFlag(QNetworkInterface::IsUp)) {
        ASSERT_TRUE(i.flags().testFlag(QNetworkInterface::IsLoopBack)) << i.name().toStdString();
      }
    }
    serveMedia(server_, *g_media);
    server_.serveText("/gone/index.m3u8", "not here", 404);
    setup_.engineFactory = mpvEngines();
    setup_.playerTimings.networkRecheckMs = 300;
  }

  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }
  // The build's API address, which the reachability check connects to.
  static QUrl api() { return QUrl(QString::fromStdString(Settings::fromBuild().apiBaseUrl)); }

  MediaPlayerPage* open(PlayerWindow& w, const QStringList& urls) {
    const QList<ChannelList> groups{group("news", {channel("one", urls)})};
    w.navigator->push(new MediaPlayerPage(w.context, playerSession(w, groups)));
    return w.player();
  }
  static QColor centre(MediaPlayerPage* page) {
    const QImage frame = static_cast<MpvPlayer*>(page->engine())->grabFramebuffer();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
  }

  HttpTestServer server_;
  PlayerSetup setup_;
};

// The account server is down but the stream's host answers: the internet
// works, so no notice, and no re-check is needed.
TEST_F(OfflineNoticeTest, NoNoticeWhileTheStreamsHostAnswers) {
  RUN_INSIDE_NAMESPACE();
  PlayerWindow w(setup_);
  MediaPlayerPage* page = open(w, {url("/red/index.m3u8")});
  ASSERT_NE(page, nullptr);
  // The address is opened without waiting for the answer, and plays.
  ASSERT_TRUE(waitFor([&] { return centre(page).red() > 200; }));
  EXPECT_TRUE(waitFor([&] { return !page->spinnerShown(); }));
  EXPECT_FALSE(page->errorBoxShown());
  ASSERT_TRUE(waitFor([&] { return page->networkChecksAnswered() >= 1; }));
  EXPECT_FALSE(page->networkNoticeShown());
  QTest::qWait(3 * setup_.playerTimings.networkRecheckMs);
  EXPECT_EQ(page->networkChecksAnswered(), 1);
  EXPECT_FALSE(page->networkNoticeShown());
}

// Neither the account server nor the stream's host answers: the stream fails,
// and after the two re-checks fail as well the notice stays for good.
TEST_F(OfflineNoticeTest, NoticeStaysWhenNeitherHostAnswers) {
  RUN_INSIDE_NAMESPACE();
  PlayerWindow w(setup_);
  const QString unreachable =
      QStringLiteral("http://127.0.0.1:%1/gone/index.m3u8").arg(HttpTestServer::closedPort());
  MediaPlayerPage* page = open(w, {unreachable});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return page->errorBoxShown(); }));
  ASSERT_TRUE(waitFor([&] { return page->networkChecksAnswered() == 3; }));
  QTest::qWait(3 * setup_.playerTimings.networkRecheckMs);
  EXPECT_EQ(page->networkChecksAnswered(), 3);
  EXPECT_TRUE(page->networkNoticeShown());
  bool textShown = false;
  for (QLabel* label : page->findChildren<QLabel*>())
    textShown |= label->isVisibleTo(page) &&
                 label->text() == QStringLiteral("Not connected to the Internet, retrying...");
  EXPECT_TRUE(textShown);
}

// The check does answer yes inside the namespace once something listens on the
// API address: from the start (no notice) or from the first re-check (hidden).
TEST_F(OfflineNoticeTest, NoticeFollowsAListenerOnTheApiAddress) {
  RUN_INSIDE_NAMESPACE();
  const QHostAddress host(api().host());
  if (!host.isLoopback()) GTEST_SKIP() << "the build's API host is not a loopback address";
  const quint16 port = static_cast<quint16>(api().port(api().scheme() == "https" ? 443 : 80));
  for (const bool fromStart : {true, false}) {
    SCOPED_TRACE(fromStart ? "listening from the start" : "listening after the first answer");
    QTcpServer listener;
    if (fromStart) {
      ASSERT_TRUE(listener.listen(host, port));
    }
    PlayerWindow w(setup_);
    // A stream whose host does not answer, so only the API address decides.
    MediaPlayerPage* page = open(
        w,
        {QStringLiteral("http://127.0.0.1:%1/gone/index.m3u8").arg(HttpTestServer::closedPort())});
    ASSERT_TRUE(waitFor([&] { return page->networkChecksAnswered() >= 1; }));
    if (fromStart) {
      EXPECT_FALSE(page->networkNoticeShown());
      QTest::qWait(3 * setup_.playerTimings.networkRecheckMs);
      EXPECT_EQ(page->networkChecksAnswered(), 1);  // no re-check when reachable
    } else {
      EXPECT_TRUE(page->networkNoticeShown());
      ASSERT_TRUE(listener.listen(host, port));
      ASSERT_TRUE(waitFor([&] { return page->networkChecksAnswered() >= 2; }));
      EXPECT_FALSE(page->networkNoticeShown());
      QTest::qWait(3 * setup_.playerTimings.networkRecheckMs);
      EXPECT_EQ(page->networkChecksAnswered(), 2);
    }
  }
}

}  // namespace
}  // namespace velmaro::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Outside the namespace each test only starts its inner run: no display needed.
  if (GTEST_FLAG_GET(list_tests) || !velmaro::test::insideNamespace()) {
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
  }
  velmaro::test::XvfbDisplay display;
  if (!display.running()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  display.exportEnvironment();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const auto media = velmaro::test::TestMedia::make(dir.path(), {"red"}, 8);
  if (!media.ok) {
    std::fprintf(stderr, "ffmpeg could not make the test channel\n");
    return 1;
  }
  velmaro::test::g_media = &media;
  return RUN_ALL_TESTS();
}
