// Guide import and lookups, measured side by side in one run:
//   guide_bench [CHANNELS PROGRAMMES [plain|gzip|xz]]   (default 10000 x 50, about 100 MB, plain)
// Generates an XMLTV file, times xmlwf (Debian's expat) over it as the
// yardstick, serves it (compressed if asked) from a loopback server, imports it with
// the player's own GuideManager while a 1 ms timer on the main thread records
// the longest gap of the event loop, then times now/next for pages of 50 rows
// and the programmes of 50 rows over three hours (a screen of the guide).
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../proc_status.h"
#include "guide/guide_manager.h"
#include "support/http_test_server.h"
#include "xmltv_generator.h"

namespace {

// Nanoseconds this thread has spent runnable but waiting for a CPU.
long long waitedForCpuNs() {
  std::ifstream stat("/proc/thread-self/schedstat");
  long long running = 0, waiting = 0;
  stat >> running >> waiting;
  return waiting;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Serves the guide file from a child process, as a real server is no thread
// of the player's; returns its port.
int serveInChild(const std::string& guidePath, size_t guideBytes, pid_t& child) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  child = fork();
  if (child != 0) {
    close(pipeEnds[1]);
    int port = -1;
    if (read(pipeEnds[0], &port, sizeof port) != sizeof port) port = -1;
    close(pipeEnds[0]);
    return port;
  }
  close(pipeEnds[0]);
  velmaro::test::HttpTestServer server;
  server.keepRequests(false);
  server.route("/guide.xml", [&](const httplib::Request&, httplib::Response& response) {
    auto file = std::make_shared<std::ifstream>(guidePath, std::ios::binary);
    response.set_content_provider(guideBytes, "application/xml",
                                  [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                    std::vector<char> piece(std::min<size_t>(length, 1 << 16));
                                    file->seekg(static_cast<std::streamoff>(offset));
                                    file->read(piece.data(),
                                               static_cast<std::streamsize>(piece.size()));
                                    sink.write(piece.data(), static_cast<size_t>(file->gcount()));
                                    return true;
                                  });
  });
  const int port = server.port();
  if (write(pipeEnds[1], &port, sizeof port) != sizeof port) _exit(1);
  pause();
  _exit(0);
}

struct Seconds {
  double wall = 1e9;
  double cpu = 1e9;
};

// The best of three runs of a shell command, in wall and in CPU seconds
// (the latter does not move with the machine's load).
Seconds commandSeconds(const std::string& command) {
  Seconds best;
  for (int i = 0; i < 3; ++i) {
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer timer;
    timer.start();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    best.wall = std::min(best.wall, timer.nsecsElapsed() / 1e9);
    getrusage(RUSAGE_CHILDREN, &after);
    const auto total = [](const rusage& usage) {
      return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    best.cpu = std::min(best.cpu, total(after) - total(before));
  }
  return best;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int channels = argc > 2 ? std::atoi(argv[1]) : 10000;
  const int programmes = argc > 2 ? std::atoi(argv[2]) : 50;
  const QString folderPath = QDir::temp().filePath(QStringLiteral("guide_bench_%1").arg(getpid()));
  QDir().mkpath(folderPath);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const std::string guidePath = QDir(folderPath).filePath("guide.xml").toStdString();
  {
    std::ofstream out(guidePath, std::ios::binary);
    velmaro::bench::writeXmltv(
        {channels, programmes, now - 6 * 3600, 30, 20},
        [&out](std::string_view piece) { out.write(piece.data(), piece.size()); });
  }
  const std::string compression = argc > 3 ? argv[3] : "plain";
  const Seconds xmlwf = commandSeconds("xmlwf " + guidePath);
  std::string servedPath = guidePath;
  if (compression == "gzip" || compression == "xz") {
    const std::string tool = compression == "gzip" ? "gzip -k -6 " : "xz -k -T1 -6 ";
    if (std::system((tool + guidePath).c_str()) != 0) return 1;
    servedPath = guidePath + (compression == "gzip" ? ".gz" : ".xz");
  }
  // A compressed guide is also measured against expat reading it through
  // its own decompressor, where decompressing alone takes a part of the 2x.
  Seconds piped;
  if (servedPath != guidePath) {
    piped =
        commandSeconds((compression == "gzip" ? "gzip -dc " : "xz -dc ") + servedPath + " | xmlwf");
  }
  const auto guideBytes = static_cast<size_t>(QFile(QString::fromStdString(guidePath)).size());
  const auto servedBytes = static_cast<size_t>(QFile(QString::fromStdString(servedPath)).size());
  pid_t child = 0;
  const int port = serveInChild(servedPath, servedBytes, child);
  if (port <= 0) return 1;

  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  velmaro::PlaylistTags tags;
  tags.guideAddresses << QStringLiteral("http://127.0.0.1:%1/guide.xml").arg(port);
  velmaro::GuideManager manager(
      {folder.filePath("guides"), [] { return QDateTime::currentSecsSinceEpoch(); }});
  const long rssBefore = velmaro::bench::procStatusKiB("VmRSS:");
  const long peakBefore = velmaro::bench::procStatusKiB("VmHWM:");

  // The longest time the main thread's event loop went without running a
  // 1 ms timer, and how many gaps passed 16 ms: first for a few seconds with
  // nothing to do, as the yardstick of what the loaded machine itself costs,
  // then during the import.
  QElapsedTimer sinceTick;
  qint64 longestGapNs = 0;
  qint64 longestGapEndedNs = 0;
  int gapsOver16ms = 0;
  QElapsedTimer importTime;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 gap = sinceTick.nsecsElapsed();
    if (gap > longestGapNs)
      longestGapEndedNs = importTime.isValid() ? importTime.nsecsElapsed() : 0;
    longestGapNs = std::max(longestGapNs, gap);
    if (gap > 16'000'000) ++gapsOver16ms;
    sinceTick.restart();
  });
  sinceTick.start();
  tick.start(1);
  QTimer::singleShot(5000, &app, &QCoreApplication::quit);
  QCoreApplication::exec();
  const qint64 idleLongestGapNs = longestGapNs;
  const int idleGaps = gapsOver16ms;
  longestGapNs = 0;
  gapsOver16ms = 0;
  QObject::connect(&manager, &velmaro::GuideManager::importEnded, &app, [&] {
    if (manager.importsPending() == 0) QCoreApplication::quit();
  });
  importTime.start();
  const double cpuAtStart = cpuSeconds();
  const long long waitedAtStart = waitedForCpuNs();
  sinceTick.restart();
  manager.setPlaylist(tags);
  QCoreApplication::exec();
  tick.stop();
  const double importSeconds = importTime.nsecsElapsed() / 1e9;
  const double importCpuSeconds = cpuSeconds() - cpuAtStart;
  const double waitedMs = (waitedForCpuNs() - waitedAtStart) / 1e6;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  QDir(folderPath).removeRecursively();
  const QString error = manager.lastError(tags.guideAddresses[0]);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "import failed: %s\n", error.toUtf8().constData());
    return 1;
  }
  const long peakAfter = velmaro::bench::procStatusKiB("VmHWM:");

  // Now/next for pages of 50 rows: the first lookup of a channel also
  // matches it, later ones reuse the match, as a menu scrolled back does.
  std::vector<double> firstPage;
  std::vector<double> againPage;
  for (int page = 0; page < 100; ++page) {
    for (std::vector<double>* runs : {&firstPage, &againPage}) {
      QElapsedTimer timer;
      timer.start();
      for (int row = 0; row < 50; ++row) {
        const int channel = (page * 50 + row) % channels;
        manager.nowNext(QStringLiteral("Channel %1").arg(channel), 3);
      }
      runs->push_back(timer.nsecsElapsed() / 1e6);
    }
  }
  // A screen of guide rows: every programme with its details of 50 channels
  // over three hours from half an hour ago.
  std::vector<double> rangePage;
  qsizetype rangeProgrammes = 0;
  const qint64 rangeFrom = QDateTime::currentSecsSinceEpoch() - 1800;
  for (int page = 0; page < 100; ++page) {
    QStringList names;
    for (int row = 0; row < 50; ++row) {
      names << QStringLiteral("Channel %1").arg((page * 50 + row) % channels);
    }
    QElapsedTimer timer;
    timer.start();
    const auto rows = manager.programmes(names, rangeFrom, rangeFrom + 3 * 3600);
    rangePage.push_back(timer.nsecsElapsed() / 1e6);
    for (const auto& row : rows) rangeProgrammes += row.size();
  }
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("guide %zu bytes, %d channels x %d programmes, served %s (%zu bytes)\n", guideBytes,
              channels, programmes, compression.c_str(), servedBytes);
  std::printf("import_seconds %.2f (cpu seconds of the player process %.2f)\n", importSeconds,
              importCpuSeconds);
  std::printf(
      "xmlwf_seconds %.2f (cpu %.2f) over the plain file; import / xmlwf %.2fx (cpu %.2fx)\n",
      xmlwf.wall, xmlwf.cpu, importSeconds / xmlwf.wall, importCpuSeconds / xmlwf.cpu);
  if (servedPath != guidePath) {
    std::printf("%s -dc | xmlwf seconds %.2f (cpu %.2f); import / that %.2fx (cpu %.2fx)\n",
                compression.c_str(), piped.wall, piped.cpu, importSeconds / piped.wall,
                importCpuSeconds / piped.cpu);
  }
  std::printf("import_peak_memory_above_start_mib %.1f (rss at start %.1f MiB)\n",
              (peakAfter - std::max(peakBefore, rssBefore)) / 1024.0, rssBefore / 1024.0);
  std::printf(
      "longest_event_loop_gap_ms import %.2f (gaps over 16 ms: %d in %.1f s)"
      " idle %.2f (gaps over 16 ms: %d in 5 s); the longest ended %.2f s into the import\n",
      longestGapNs / 1e6, gapsOver16ms, importSeconds, idleLongestGapNs / 1e6, idleGaps,
      longestGapEndedNs / 1e9);
  std::printf("main_thread_waited_for_a_cpu_ms %.1f during the import\n", waitedMs);
  std::printf("now_next_50_rows_first_ms median %.3f max %.3f\n", median(firstPage),
              *std::max_element(firstPage.begin(), firstPage.end()));
  std::printf("now_next_50_rows_again_ms median %.3f max %.3f\n", median(againPage),
              *std::max_element(againPage.begin(), againPage.end()));
  std::printf("programmes_50_rows_3_hours_ms median %.3f max %.3f (%.1f programmes a screen)\n",
              median(rangePage), *std::max_element(rangePage.begin(), rangePage.end()),
              rangeProgrammes / 100.0);
  std::printf("load_average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
