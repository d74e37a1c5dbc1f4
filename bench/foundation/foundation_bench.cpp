// One store write beside a large cached playlist, and the cipher's throughput.
//   build/bench/foundation/bench_foundation
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "model/preference_store.h"
#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace {

// Values enciphered as a player of this build stores them.
const velmaro::Cipher kBuildCipher{velmaro::Settings::fromBuild()};

using velmaro::PreferenceStore;
namespace keys = velmaro::keys;

// The channel-position write with N MiB already stored under other keys.
void BM_StoreWritePositionBesideCache(benchmark::State& state) {
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
  // The argument counts MiB, so Arg(30) gives 30 * 1024 * 1024 = 31,457,280 characters here, and
  // Arg(0) gives a store with nothing cached.
  const qsizetype bytes = state.range(0) * 1024 * 1024;
  if (bytes > 0) {
    store.set(keys::cachedContent, QString(bytes, QLatin1Char('c')));
    // Half as many characters as the cached content, 15,728,640 for Arg(30).
    store.set(keys::cachedChannelLists, QString(bytes / 2, QLatin1Char('g')));
  }
  qint64 i = 0;
  for (auto _ : state) {
    // Pre-increment makes each write store a value that differs from the one already under the
    // key.
    store.set(keys::cachedPlayingChannelIndex, ++i);
  }
  // Reports the argument as given, not the number of bytes actually written.
  state.counters["stored_MiB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StoreWritePositionBesideCache)
    ->Arg(0)
    ->Arg(30)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_AesEncode(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(kBuildCipher.encode(text));
  // Counts plaintext bytes, for example 20 << 20 = 20,971,520 per iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesEncode)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

void BM_AesDecode(benchmark::State& state) {
  // The text is enciphered once, outside the timed loop, so only decoding is measured.
  const std::string cipher =
      kBuildCipher.encode(std::string(static_cast<size_t>(state.range(0)), 'a'));
  for (auto _ : state) benchmark::DoNotOptimize(kBuildCipher.decode(cipher));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesDecode)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Built before any benchmark runs, and lives until main returns.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
