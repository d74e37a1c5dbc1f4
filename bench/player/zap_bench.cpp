// Zap time, side by side in one run: from the moment a channel change is asked
// for to the first frame of the new channel drawn, between local HLS channels.
//   player-screen   Down released on the player screen: a new screen, the engine handed on
//                   (its two mpv take the addresses in turn; ZAP_ONE_MPV=1 keeps to one)
//   screen-guide    the same with a guide loaded and logos on (every channel has
//                   a programme on now and a logo); ZAP_ROUNDS=n runs the two
//                   screen paths in turn n times
//   engine-reload   one mpv kept, loadfile of the next channel (warm reload)
//   engine-per-zap  a new mpv and render context for every channel
//   mpv-process     a fresh `mpv` process opening the same stream (to its first frame and exit)
//   archive         OK released on an ended programme in the guide to the first frame of
//                   its recording from the channel's archive (the guide closes, a screen
//                   for the channel takes the engine and opens the archive address); the
//                   other channels of the run have no archive
// The player-screen path also prints the resident memory and the live widgets
// every 20 zaps, so that growth over a long zapping session shows.
// ZAP_LIVE=1 serves the channels as live playlists (the last six segments, no
// end), as IPTV channels are, instead of whole recordings. ZAP_PAUSE_MS waits
// that long on each channel before the next zap, as a viewer does; by default
// the zaps follow each other at once.
#include <malloc.h>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "model/preference_store.h"
#include "player/guide_page.h"
#include "player/logo_cache.h"
#include "player/media_player_page.h"
#include "player/player_session.h"
#include "xmltv_generator.h"

#include "../../tests/player/display_fixture.h"
#include "../../tests/player/engines.h"
#include "support/http_test_server.h"
#include "zap_common.h"

using namespace velmaro;

namespace {
const int kZaps = qEnvironmentVariableIntValue("ZAP_COUNT") > 0
                      ? qEnvironmentVariableIntValue("ZAP_COUNT")
                      : 20;
// ZAP_MPV_OPTS adds engine options ("a=b;c=d") to compare them, or to log
// (log-file=/tmp/zap.log;msg-level=all=v).
const int pauseMs = qEnvironmentVariableIntValue("ZAP_PAUSE_MS");
const QStringList kEngineOptions =
    QStringList{QStringLiteral("ao=null")} +
    qEnvironmentVariable("ZAP_MPV_OPTS").split(QLatin1Char(';'), Qt::SkipEmptyParts);

// ZAP_PATHS picks the paths to run ("screen,screen-guide"); all by default.
bool wanted(const char* path) {
  const QString paths = qEnvironmentVariable("ZAP_PATHS");
  return paths.isEmpty() || paths.split(QLatin1Char(',')).contains(QLatin1String(path));
}

// Resident set of this process in KiB, from /proc.
long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

void sampleMemory(int zap) {
  // Replaced screens go with deleteLater: let them go before counting, and
  // give the player the quiet moment after which it returns freed memory
  // (ZAP_SETTLE_MS=0 counts in the middle of a zapping run instead).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int settleMs = qEnvironmentVariableIsSet("ZAP_SETTLE_MS")
                           ? qEnvironmentVariableIntValue("ZAP_SETTLE_MS")
                           : 1500;
  if (settleMs > 0) QTest::qWait(settleMs);
  // The heap in use tells a leak from memory that malloc keeps for reuse
  // (free in its arenas) and from memory outside malloc (libraries, GL, stacks).
  const struct mallinfo2 heap = mallinfo2();
  std::printf(
      "memory after %3d zaps: rss %7ld KiB, heap in use %7zu KiB, malloc free %7zu KiB, "
      "malloc mmapped %6zu KiB, %4lld live widgets\n",
      zap, residentKiB(), heap.uordblks / 1024, heap.fordblks / 1024, heap.hblkhd / 1024,
      static_cast<long long>(QApplication::allWidgets().size()));
  std::fflush(stdout);
}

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
  // Three channels in turn: a picture left over from two zaps back (the
  // other mpv's last address) never has the colour the watch waits for.
  const auto media = test::TestMedia::make(dir.path(), {"red", "lime", "blue"}, 60);
  if (!media.ok) return 1;
  test::HttpTestServer server;
  server.keepRequests(false);  // its log would count as the player's memory
  test::serveMedia(server, media);
  if (qEnvironmentVariableIntValue("ZAP_LIVE") == 1) test::serveMediaAsLive(server, media);
  constexpr int kChannels = 3;
  const QString urls[kChannels] = {QString::fromStdString(server.url("/red/index.m3u8")),
                                   QString::fromStdString(server.url("/lime/index.m3u8")),
                                   QString::fromStdString(server.url("/blue/index.m3u8"))};
  const QColor colours[kChannels] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  const HttpHeaders headers{{"User-Agent", kStreamUserAgent}};

  QWidget window;
  // ZAP_W/ZAP_H size the window: with software GL every frame's cost grows with it.
  const int width = qEnvironmentVariableIntValue("ZAP_W");
  const int height = qEnvironmentVariableIntValue("ZAP_H");
  window.resize(width > 0 ? width : 1280, height > 0 ? height : 720);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.show();
  // A window that never shows makes the frame waits below fail.
  std::ignore = QTest::qWaitForWindowExposed(&window);

  std::vector<double> screen, screenGuide, reload, perZap, process, archive;
  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  AppContext context(store, Settings::fromBuild(), QLocale(QStringLiteral("en_US")));
  context.engineFactory =
      test::mpvEngines({kEngineOptions, qEnvironmentVariableIntValue("ZAP_ONE_MPV") != 1});
  QList<Channel> channels;
  for (int i = 0; i <= kZaps; ++i)
    channels.append({QStringLiteral("c%1").arg(i), {}, {urls[i % kChannels]}});
  ChannelList group;
  group.name = QStringLiteral("bench");
  group.channels = channels;

  // The guide of the screen-guide path: every channel in it, by its tvg-id,
  // with a programme on now and a logo of its own from the same loopback server.
  std::unique_ptr<GuideManager> guide;
  std::unique_ptr<LogoCache> logos;
  // Channels a<i> keep an archive: the same guide channel as c<i>, the
  // recording in the colour after their own (served whatever the query).
  ChannelList archiveGroup;
  archiveGroup.name = QStringLiteral("archive");
  const char* colourNames[kChannels] = {"red", "lime", "blue"};
  if (wanted("screen-guide") || wanted("archive")) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    server.serve("/guide.xml", {200, bench::makeXmltv({kZaps + 1, 48, now - 6 * 3600, 30, 100}),
                                "application/xml"});
    server.serve("/logo.png", {200, bench::logoPng(), "image/png"});
    PlaylistTags tags;
    tags.guideAddresses << QString::fromStdString(server.url("/guide.xml"));
    for (int i = 0; i <= kZaps; ++i) {
      PlaylistTags::Channel tagged;
      tagged.name = QStringLiteral("c%1").arg(i);
      tagged.tvgId = QStringLiteral("ch%1.tv").arg(i);
      tagged.tvgLogo = QString::fromStdString(server.url("/logo.png?c=" + std::to_string(i)));
      tags.channels.append(tagged);
      PlaylistTags::Channel archived;
      archived.name = QStringLiteral("a%1").arg(i);
      archived.tvgId = tagged.tvgId;
      archived.catchup.source = QString::fromStdString(server.url(
          std::string("/") + colourNames[(i + 1) % kChannels] + "/index.m3u8?utc={utc}"));
      tags.channels.append(archived);
      archiveGroup.channels.append({archived.name, {}, {urls[i % kChannels]}});
    }
    guide = std::make_unique<GuideManager>(GuideManager::Options{
        dir.filePath(QStringLiteral("guide")), [] { return QDateTime::currentSecsSinceEpoch(); }});
    logos = std::make_unique<LogoCache>(LogoCache::Options{dir.filePath(QStringLiteral("logos"))});
    guide->setPlaylist(tags);
    if (!QTest::qWaitFor([&] { return guide->importsPending() == 0; }, 60000) ||
        !guide->lastError(tags.guideAddresses[0]).isEmpty()) {
      std::fprintf(stderr, "the guide was not imported\n");
      return 1;
    }
  }

  // A player screen over a page, on the session's first channel, with its
  // first frame drawn.
  auto showPlayer = [&](PlayerSession& session, bench::FrameWatch& watch) {
    auto* navigator = new AppNavigator(&window);
    layout->addWidget(navigator);
    navigator->push(new QWidget);
    navigator->push(new MediaPlayerPage(context, session));
    window.activateWindow();
    std::ignore = QTest::qWaitForWindowActive(&window);
    auto* page = qobject_cast<MediaPlayerPage*>(navigator->top());
    watch.attach(static_cast<MpvPlayer*>(page->engine()));
    watch.arm(colours[0]);
    watch.wait();
    return navigator;
  };
  // Zaps on the player screen, with or without the guide and logos.
  auto zapScreens = [&](GuideManager* withGuide, std::vector<double>& times) {
    PlayerSession session(context);
    session.setPlaylist({QStringLiteral("my"), *group.name}, {group}, {1, 0});
    session.setGuide(withGuide, withGuide ? logos.get() : nullptr);
    bench::FrameWatch watch;
    AppNavigator* navigator = showPlayer(session, watch);
    sampleMemory(0);
    for (int i = 1; i <= kZaps; ++i) {
      if (pauseMs > 0) QTest::qWait(pauseMs);
      QWidget* target = window.focusWidget() ? window.focusWidget() : navigator->top();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
      watch.arm(colours[i % kChannels]);
      QApplication::sendEvent(target, &release);
      times.push_back(watch.wait());
      if (i % 20 == 0) sampleMemory(i);
    }
    // ZAP_STOP_AFTER_SCREEN=1 ends here without tearing anything down, so that a
    // heap profiler's "leaked" lists what the player holds after the zaps.
    if (qEnvironmentVariableIsSet("ZAP_STOP_AFTER_SCREEN")) {
      report("player-screen", times);
      std::fflush(stdout);
      display.stop();
      std::_Exit(0);
    }
    delete navigator;
  };
  // The key's press and release to what has the keys, as the platform sends them.
  auto sendKey = [&](int key, std::function<void()> beforeRelease = {}) {
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (beforeRelease) beforeRelease();
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  // From the guide: each step opens it on the channel that plays, goes down
  // a row and back to the ended programme, and times OK to the recording.
  auto archiveFromGuide = [&](std::vector<double>& times) {
    PlayerSession session(context);
    session.setPlaylist({QStringLiteral("my"), *archiveGroup.name}, {archiveGroup}, {1, 0});
    session.setGuide(guide.get(), nullptr);
    bench::FrameWatch watch;
    AppNavigator* navigator = showPlayer(session, watch);
    for (int i = 1; i <= kZaps; ++i) {
      if (pauseMs > 0) QTest::qWait(pauseMs);
      sendKey(Qt::Key_G);
      auto* guidePage = qobject_cast<GuidePage*>(navigator->top());
      if (!guidePage) break;
      sendKey(Qt::Key_Down);
      sendKey(Qt::Key_Left);
      sendKey(Qt::Key_Return, [&] { watch.arm(colours[(i + 1) % kChannels]); });
      times.push_back(watch.wait());
    }
    delete navigator;
  };
  // In turn, a round of each at a time, so that the machine's load falls on both alike.
  const int rounds = std::max(1, qEnvironmentVariableIntValue("ZAP_ROUNDS"));
  for (int round = 0; round < rounds; ++round) {
    if (wanted("screen")) zapScreens(nullptr, screen);
    if (guide && wanted("screen-guide")) zapScreens(guide.get(), screenGuide);
    if (guide && wanted("archive")) archiveFromGuide(archive);
  }
  if (wanted("reload")) {
    bench::FrameWatch watch;
    // One mpv kept: no second one to take every other address.
    auto* player = new MpvPlayer({kEngineOptions, false}, &window);
    layout->addWidget(player);
    watch.attach(player);
    watch.arm(colours[0]);
    player->open(urls[0], headers);
    watch.wait();
    for (int i = 1; i <= kZaps; ++i) {
      if (pauseMs > 0) QTest::qWait(pauseMs);
      watch.arm(colours[i % kChannels]);
      player->open(urls[i % kChannels], headers);
      reload.push_back(watch.wait());
    }
    delete player;
  }
  if (wanted("per-zap")) {
    MpvPlayer* player = nullptr;
    for (int i = 0; i <= kZaps; ++i) {
      bench::FrameWatch watch;
      QElapsedTimer started;
      started.start();
      delete player;
      player = new MpvPlayer({kEngineOptions, false}, &window);
      layout->addWidget(player);
      watch.attach(player);
      watch.armFrom(started, colours[i % kChannels]);
      player->show();
      player->open(urls[i % kChannels], headers);
      const double ms = watch.wait();
      if (i > 0) perZap.push_back(ms);
    }
    delete player;
  }
  // The yardstick needs the mpv command (Debian's mpv package), which the
  // player itself does not.
  const bool haveMpv = !QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty();
  if (wanted("process") && !haveMpv)
    std::fprintf(stderr, "mpv-process skipped: no mpv command on PATH (apt-get install mpv)\n");
  for (int i = 0; wanted("process") && haveMpv && i < kZaps; ++i) {
    QElapsedTimer clock;
    clock.start();
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--ao=null", "--vo=gpu", "--gpu-context=x11egl", "--frames=1",
               "--really-quiet", QStringLiteral("--user-agent=%1").arg(kStreamUserAgent),
               urls[i % kChannels]});
    const bool ok = mpv.waitForFinished(30000) && mpv.exitStatus() == QProcess::NormalExit &&
                    mpv.exitCode() == 0;
    if (!ok)
      std::fprintf(stderr, "mpv exit %d: %s\n", mpv.exitCode(),
                   mpv.readAllStandardError().left(300).constData());
    process.push_back(ok ? clock.nsecsElapsed() / 1e6 : -1);
  }
  std::printf("zap: key to first frame of the new channel, %d zaps each, local HLS\n", kZaps);
  report("player-screen", screen);
  report("screen-guide", screenGuide);
  if (!screen.empty() && !screenGuide.empty())
    std::printf("screen-guide minus player-screen: %+.1f ms (medians)\n",
                bench::median(screenGuide) - bench::median(screen));
  report("engine-reload", reload);
  report("engine-per-zap", perZap);
  report("mpv-process", process);
  report("archive", archive);
  return 0;
}
