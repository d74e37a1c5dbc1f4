// A screen of the guide grid asked of the imported guide: the programmes, with
// their details, of 18 channel rows over a span of time placed anywhere from a
// week back to a week ahead. The guide is the one guide_bench imports (10,000
// channels x 50 half-hour programmes from six hours ago, about 100 MB), read
// from a file by the player's own GuideManager before the first benchmark.
//   guide_screen_bench [--benchmark_repetitions=N ...]
// Each iteration asks for the next 18 channels, so the first lookups of a
// channel (its match against the guide) are in the figures until the whole
// guide has been walked once; the event loop turns between iterations, as it
// does between two keys, so every screen pays for its own read of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <fstream>

#include "guide/guide_manager.h"
#include "xmltv_generator.h"

namespace {

constexpr int kChannels = 10000;
constexpr int kRows = 18;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

velmaro::GuideManager* guide = nullptr;
qint64 importedAt = 0;

void screen(benchmark::State& state, qint64 fromNow, qint64 span) {
  int page = 0;
  qsizetype found = 0;
  for (auto _ : state) {
    QStringList names;
    for (int row = 0; row < kRows; ++row)
      names << QStringLiteral("Channel %1").arg((page * kRows + row) % kChannels);
    ++page;
    const qint64 from = importedAt + fromNow;
    const auto rows = guide->programmes(names, from, from + span);
    benchmark::DoNotOptimize(rows.data());
    for (const auto& row : rows) found += row.size();
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["programmes_a_screen"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

// Three hours about now, as the guide opens; then a week back and ahead,
// where this guide holds nothing; then the whole fortnight at once.
BENCHMARK_CAPTURE(screen, now_3h, -kHour / 2, 3 * kHour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen, tomorrow_3h, kDay - 6 * kHour, 3 * kHour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen, week_back_3h, -7 * kDay, 3 * kHour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen, week_ahead_3h, 7 * kDay - 3 * kHour, 3 * kHour)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen, fortnight, -7 * kDay, 14 * kDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir folder;
  const QString guidePath = folder.filePath(QStringLiteral("guide.xml"));
  importedAt = QDateTime::currentSecsSinceEpoch();
  {
    std::ofstream out(guidePath.toStdString(), std::ios::binary);
    velmaro::bench::writeXmltv(
        {kChannels, 50, importedAt - 6 * kHour, 30, 20},
        [&out](std::string_view piece) { out.write(piece.data(), std::streamsize(piece.size())); });
  }
  velmaro::GuideManager manager({folder.filePath(QStringLiteral("guides")),
                                 [] { return QDateTime::currentSecsSinceEpoch(); }});
  velmaro::PlaylistTags tags;
  tags.guideAddresses << QUrl::fromLocalFile(guidePath).toString();
  QObject::connect(&manager, &velmaro::GuideManager::importEnded, &app, [&] {
    if (manager.importsPending() == 0) QCoreApplication::quit();
  });
  manager.setPlaylist(tags);
  if (manager.importsPending() > 0) QCoreApplication::exec();
  const QString error = manager.lastError(tags.guideAddresses[0]);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "import failed: %s\n", error.toUtf8().constData());
    return 1;
  }
  QFile::remove(guidePath);
  guide = &manager;
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load_average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
