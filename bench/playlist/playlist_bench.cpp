// Playlist engine benchmarks. The yardstick is a plain memchr line scan over
// the same text in the same run; the budgets are ratios against it.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "../proc_status.h"
#include "model/groups_json.h"
#include "model/playlist_parser.h"
#include "playlist_generator.h"
#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace {

// Values enciphered as a player of this build stores them.
const velmaro::Cipher kBuildCipher{velmaro::Settings::fromBuild()};

using velmaro::PlaylistParser;
using velmaro::bench::PlaylistForm;

constexpr std::string_view kUndefinedGroup = "undefined-group";

const std::string& playlist(size_t entries, PlaylistForm form) {
  static std::map<std::pair<size_t, PlaylistForm>, std::string> cache;
  auto [it, fresh] = cache.try_emplace({entries, form});
  if (fresh) it->second = velmaro::bench::generatePlaylist(entries, form);
  return it->second;
}

const std::string& sameNamePlaylist(size_t entries) {
  static std::map<size_t, std::string> cache;
  auto [it, fresh] = cache.try_emplace(entries);
  if (fresh) {
    for (size_t i = 0; i < entries; ++i) {
      it->second += "#EXTINF:-1 group-title=\"Mirrors\",One Channel\nhttp://198.51.100.7/mirror/" +
                    std::to_string(i) + "/index.m3u8\n";
    }
  }
  return it->second;
}

// The stored form of the groups: aesEncode of the groups JSON.
const QString& cachedGroups(size_t entries, size_t* jsonBytes) {
  static std::map<size_t, std::pair<QString, size_t>> cache;
  auto [it, fresh] = cache.try_emplace(entries);
  if (fresh) {
    PlaylistParser parser(kBuildCipher);
    parser.parse(playlist(entries, PlaylistForm::M3u), kUndefinedGroup);
    std::string json;
    parser.writeGroupsJson(json);
    it->second = {QString::fromLatin1(kBuildCipher.encode(json)), json.size()};
  }
  *jsonBytes = it->second.second;
  return it->second.first;
}

// Growth of the resident set while work runs: the kernel's high-water mark is
// reset to the current size first (clear_refs 5).
template <class Work>
double peakGrowthBytes(Work&& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = velmaro::bench::procStatusKiB("VmRSS:");
  work();
  return double(velmaro::bench::procStatusKiB("VmHWM:") - before) * 1024.0;
}

void MemchrLineScan(benchmark::State& state) {
  const std::string& text = playlist(size_t(state.range(0)), PlaylistForm::M3u);
  for (auto _ : state) {
    size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* hit = std::memchr(p, '\n', size_t(end - p))) {
      ++lines;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// One parser and one output buffer per case, kept across repetitions: at a
// million entries a repetition is a single iteration, and a new parser would
// make every one of them pay for fresh pages, which the smaller cases spread
// over hundreds of iterations. ParseGroupsJsonFirstRun shows that cost.
struct ReusedParser {
  PlaylistParser parser{kBuildCipher};
  std::string json;
};

ReusedParser& reusedParser(size_t entries, PlaylistForm form) {
  static std::map<std::pair<size_t, PlaylistForm>, ReusedParser> parsers;
  return parsers[{entries, form}];
}

void ParseGroupsJson(benchmark::State& state, PlaylistForm form) {
  const std::string& text = playlist(size_t(state.range(0)), form);
  auto& [parser, json] = reusedParser(size_t(state.range(0)), form);
  for (auto _ : state) {
    parser.parse(text, kUndefinedGroup);
    parser.writeGroupsJson(json);
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["text_MB"] = double(text.size()) / 1e6;
  state.counters["json_MB"] = double(json.size()) / 1e6;
  state.counters["channels"] = double(parser.channelCount());
  state.counters["groups"] = double(parser.groupCount());
}

// A new parser and output string for every parse, as a caller that parses
// once per process gets it: fresh memory included.
void ParseGroupsJsonFirstRun(benchmark::State& state) {
  const std::string& text = playlist(size_t(state.range(0)), PlaylistForm::M3u);
  for (auto _ : state) {
    PlaylistParser parser(kBuildCipher);
    std::string json;
    parser.parse(text, kUndefinedGroup);
    parser.writeGroupsJson(json);
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void SameNameAddresses(benchmark::State& state) {
  const std::string& text = sameNamePlaylist(size_t(state.range(0)));
  static std::map<size_t, ReusedParser> parsers;
  auto& [parser, json] = parsers[size_t(state.range(0))];
  for (auto _ : state) {
    parser.parse(text, kUndefinedGroup);
    parser.writeGroupsJson(json);
    benchmark::DoNotOptimize(json.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void DecodeCachedGroups(benchmark::State& state) {
  size_t jsonBytes = 0;
  const QString& stored = cachedGroups(size_t(state.range(0)), &jsonBytes);
  size_t channels = 0;
  for (auto _ : state) {
    auto groups = velmaro::decodeCachedGroups(stored, kBuildCipher);
    channels = 0;
    for (const auto& group : *groups) channels += size_t(group.channels.size());
    state.PauseTiming();
    groups.reset();
    state.ResumeTiming();
  }
  const double peak = peakGrowthBytes([&] {
    auto groups = velmaro::decodeCachedGroups(stored, kBuildCipher);
    benchmark::DoNotOptimize(groups);
  });
  state.counters["channels"] = double(channels);
  state.counters["json_MB"] = double(jsonBytes) / 1e6;
  state.counters["peak_per_json"] = peak / double(jsonBytes);
}

// The same work through Qt's JSON classes, for comparison.
void DecodeCachedGroupsQJson(benchmark::State& state) {
  size_t jsonBytes = 0;
  const QString& stored = cachedGroups(size_t(state.range(0)), &jsonBytes);
  auto decode = [&stored] {
    const QByteArray base64 = stored.toLatin1();
    const std::string json = kBuildCipher.decode(base64.toStdString());
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())));
    QList<velmaro::ChannelList> lists;
    for (const QJsonValue& value : document.array()) {
      lists.push_back(*velmaro::ChannelList::fromJson(value.toObject()));
    }
    return lists;
  };
  for (auto _ : state) {
    auto groups = decode();
    benchmark::DoNotOptimize(groups);
    state.PauseTiming();
    groups.clear();
    state.ResumeTiming();
  }
  const double peak = peakGrowthBytes([&] {
    auto groups = decode();
    benchmark::DoNotOptimize(groups);
  });
  state.counters["peak_per_json"] = peak / double(jsonBytes);
}

}  // namespace

BENCHMARK(MemchrLineScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseGroupsJson, m3u, PlaylistForm::M3u)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseGroupsJson, text, PlaylistForm::Text)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseGroupsJson, enciphered, PlaylistForm::Enciphered)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ParseGroupsJsonFirstRun)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SameNameAddresses)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCachedGroups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCachedGroupsQJson)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
