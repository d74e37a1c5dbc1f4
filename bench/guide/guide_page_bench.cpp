// The guide grid on a private Xvfb, over one group of 10,000 channels with
// the 100 MB guide of guide_bench imported (10,000 channels x 50 half-hour
// programmes from six hours ago):
//   guide_page_bench [KEYS [SCREENSHOT.png]]     (default 2000 keys of each kind)
// prints the time from making the page to the end of its first full frame,
// then, for each key kind, the time from the key's release to the end of the
// frame it redraws (median and 99th percentile), and the memory the page
// holds after Page Down has walked every channel of the group.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../proc_status.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "guide/guide_manager.h"
#include "kit/app_navigator.h"
#include "model/preference_store.h"
#include "player/guide_page.h"
#include "player/player_session.h"
#include "support/xvfb_display.h"
#include "velmaro/settings.h"
#include "xmltv_generator.h"

namespace {

constexpr int kChannels = 10000;

class SilentFeedback final : public velmaro::Feedback {
 public:
  void showToast(const QString&) override {}
  void showBusy() override {}
  void dismissBusy() override {}
};

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures figuresOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Press and release as the platform delivers them, then the event loop until
// the page has painted: milliseconds from the release to the painted frame,
// and (in cpuMs) of them the window thread's own time on a CPU, which the
// machine's load does not stretch.
double keyToFrame(velmaro::GuidePage& page, int key, bool& painted, double* cpuMs = nullptr) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&page, &press);
  painted = false;
  QElapsedTimer timer;
  timer.start();
  const double cpuAtStart = threadCpuMs();
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(&page, &release);
  while (!painted) QApplication::processEvents(QEventLoop::AllEvents);
  if (cpuMs) *cpuMs = threadCpuMs() - cpuAtStart;
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
  velmaro::test::XvfbDisplay display;
  if (!display.running()) return 1;
  display.exportEnvironment();
  QApplication app(argc, argv);

  QTemporaryDir folder;
  const QString guidePath = folder.filePath(QStringLiteral("guide.xml"));
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  {
    std::ofstream out(guidePath.toStdString(), std::ios::binary);
    velmaro::bench::writeXmltv(
        {kChannels, 50, now - 6 * 3600, 30, 20},
        [&out](std::string_view piece) { out.write(piece.data(), std::streamsize(piece.size())); });
  }
  velmaro::GuideManager guide({folder.filePath(QStringLiteral("guides")),
                               [] { return QDateTime::currentSecsSinceEpoch(); }});
  velmaro::PlaylistTags tags;
  tags.guideAddresses << QUrl::fromLocalFile(guidePath).toString();
  QObject::connect(&guide, &velmaro::GuideManager::importEnded, &app, [&] {
    if (guide.importsPending() == 0) QApplication::quit();
  });
  guide.setPlaylist(tags);
  if (guide.importsPending() > 0) QApplication::exec();
  if (!guide.lastError(tags.guideAddresses[0]).isEmpty()) return 1;
  QFile::remove(guidePath);

  velmaro::PreferenceStore store(folder.filePath(QStringLiteral("store.db")));
  velmaro::AppContext context(store, velmaro::Settings::fromBuild(),
                              QLocale(QLocale::English, QLocale::UnitedStates));
  SilentFeedback feedback;
  context.setFeedback(&feedback);
  velmaro::ChannelList group;
  group.name = QStringLiteral("all");
  for (int i = 0; i < kChannels; ++i) {
    group.channels.append({QStringLiteral("Channel %1").arg(i),
                           std::nullopt,
                           {QStringLiteral("http://127.0.0.1/%1.m3u8").arg(i)}});
  }
  velmaro::PlayerSession session(context);
  session.setPlaylist({QStringLiteral("my"), QStringLiteral("all")}, {group}, {1, 0});
  session.setGuide(&guide, nullptr);

  QWidget window;
  window.resize(1280, 720);
  auto* navigator = new velmaro::AppNavigator(&window);
  // The player, which the page leaves alone, with its channel name drawn as
  // the player draws it: the fonts are loaded before the guide opens.
  auto* player = new QLabel(QStringLiteral("1  Channel 0"));
  navigator->push(player);
  window.show();
  while (!window.windowHandle()->isExposed())
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  navigator->setGeometry(window.rect());
  QApplication::processEvents();
  const long rssBefore = velmaro::bench::procStatusKiB("VmRSS:");

  // Opening: from making the page to the end of its first painted frame.
  bool painted = false;
  QElapsedTimer open;
  open.start();
  const double openCpuAtStart = threadCpuMs();
  auto* page = new velmaro::GuidePage(context, session);
  QObject::connect(page, &velmaro::GuidePage::painted, [&painted] { painted = true; });
  page->present(navigator);
  while (!painted) QApplication::processEvents(QEventLoop::AllEvents);
  const double openMs = open.nsecsElapsed() / 1e6;
  const double openCpuMs = threadCpuMs() - openCpuAtStart;
  // The first frame is only full once the dialog frame was fitted to the window.
  QApplication::processEvents();
  const bool fullWindow = page->size() == window.size();
  if (argc > 2) {
    // The grid as it opened, taken from the X server as a user would see it.
    QApplication::processEvents();
    const std::string shot = "import -display " + display.name() + " -window " +
                             std::to_string(window.winId()) + " " + argv[2];
    if (std::system(shot.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", shot.c_str());
  }

  struct Kind {
    const char* name;
    std::vector<int> keys;
  };
  const Kind kinds[] = {
      {"Down", {Qt::Key_Down}},         {"Up", {Qt::Key_Up}},
      {"Right", {Qt::Key_Right}},       {"Left", {Qt::Key_Left}},
      {"PageDown", {Qt::Key_PageDown}}, {"PageUp", {Qt::Key_PageUp}},
  };
  for (const Kind& kind : kinds) {
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < keys; ++i) {
      // Right and Left go and come back over the day, so both move every time.
      int key = kind.keys[0];
      if (key == Qt::Key_Right && (i / 40) % 2 == 1) key = Qt::Key_Left;
      if (key == Qt::Key_Left && (i / 40) % 2 == 1) key = Qt::Key_Right;
      double keyCpu = 0;
      ms.push_back(keyToFrame(*page, key, painted, &keyCpu));
      cpu.push_back(keyCpu);
    }
    const Figures f = figuresOf(ms);
    const Figures c = figuresOf(cpu);
    std::printf("key_%s_to_frame_ms median %.2f p99 %.2f; cpu median %.2f p99 %.2f (%d keys)\n",
                kind.name, f.median, f.p99, c.median, c.p99, keys);
  }
  // Page Down through the whole group, then the memory the page holds.
  int pages = 0;
  while (page->focusedRow() < kChannels - 1) {
    keyToFrame(*page, Qt::Key_PageDown, painted);
    ++pages;
  }
  const long rssAfter = velmaro::bench::procStatusKiB("VmRSS:");
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("open_to_first_frame_ms %.1f, cpu %.1f (page filled the window: %s)\n", openMs,
              openCpuMs, fullWindow ? "yes" : "no");
  std::printf("memory_after_walking_%d_channels_mib %+.1f (%d pages; %d rows held)\n", kChannels,
              (rssAfter - rssBefore) / 1024.0, pages, page->rowsHeld());
  std::printf("load_average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
