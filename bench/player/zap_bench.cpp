// Zap time, side by side in one run: from the moment a channel change is asked
// for to the first frame of the new channel drawn, between local HLS channels.
//   engine-reload   one mpv kept, loadfile of the next channel (warm reload)
//   engine-per-zap  a new mpv and render context for every channel
//   mpv-process     a fresh `mpv` process opening the same stream (to its first frame and exit)
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "../../tests/player/display_fixture.h"
#include "support/http_test_server.h"
#include "zap_common.h"

using namespace velmaro;

namespace {
const int kZaps = qEnvironmentVariableIntValue("ZAP_COUNT") > 0 ? qEnvironmentVariableIntValue("ZAP_COUNT") : 20;
const QStringList kEngineOptions{QStringLiteral("ao=null")};

void report(const char* name, const std::vector<double>& v) {
  std::vector<double> ok;
  for (double x : v)
    if (x >= 0) ok.push_back(x);
  const auto [lo, hi] = std::minmax_element(ok.begin(), ok.end());
  std::printf("%-16s median %7.1f ms  min %7.1f  max %7.1f  (%zu/%zu zaps)\n", name,
              bench::median(ok), ok.empty() ? -1 : *lo, ok.empty() ? -1 : *hi, ok.size(), v.size());
}
}  // namespace

int main(int argc, char** argv) {
  test::XvfbDisplay display;
  if (!display.running()) return 1;
  display.exportEnvironment();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const auto media = test::TestMedia::make(dir.path(), {"red", "lime"}, 60);
  if (!media.ok) return 1;
  test::HttpTestServer server;
  test::serveMedia(server, media);
  const QString urls[2] = {QString::fromStdString(server.url("/red/index.m3u8")),
                           QString::fromStdString(server.url("/lime/index.m3u8"))};
  const QColor colours[2] = {QColor(255, 0, 0), QColor(0, 255, 0)};
  const HttpHeaders headers{{"User-Agent", kStreamUserAgent}};

  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.show();
  QTest::qWaitForWindowExposed(&window);

  std::vector<double> reload, perZap, process;
  {
    bench::FrameWatch watch;
    auto* player = new MpvPlayer({kEngineOptions}, &window);
    layout->addWidget(player);
    watch.attach(player);
    watch.arm(colours[0]);
    player->open(urls[0], headers);
    watch.wait();
    for (int i = 1; i <= kZaps; ++i) {
      watch.arm(colours[i % 2]);
      player->open(urls[i % 2], headers);
      reload.push_back(watch.wait());
    }
    delete player;
  }
  {
    MpvPlayer* player = nullptr;
    for (int i = 0; i <= kZaps; ++i) {
      bench::FrameWatch watch;
      QElapsedTimer started;
      started.start();
      delete player;
      player = new MpvPlayer({kEngineOptions}, &window);
      layout->addWidget(player);
      watch.attach(player);
      watch.armFrom(started, colours[i % 2]);
      player->show();
      player->open(urls[i % 2], headers);
      const double ms = watch.wait();
      if (i > 0) perZap.push_back(ms);
    }
    delete player;
  }
  for (int i = 0; i < kZaps; ++i) {
    QElapsedTimer clock;
    clock.start();
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--ao=null", "--vo=gpu", "--frames=1", "--really-quiet",
               QStringLiteral("--user-agent=%1").arg(kStreamUserAgent), urls[i % 2]});
    const bool ok = mpv.waitForFinished(30000) && mpv.exitCode() == 0;
    process.push_back(ok ? clock.nsecsElapsed() / 1e6 : -1);
  }
  std::printf("zap: key to first frame of the new channel, %d zaps each, local HLS\n", kZaps);
  report("engine-reload", reload);
  report("engine-per-zap", perZap);
  report("mpv-process", process);
  return 0;
}
