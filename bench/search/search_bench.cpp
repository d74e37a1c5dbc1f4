// One search over the channels of a generated playlist (Chinese and English
// names, as the playlist benchmarks use) and a now/next title for every
// channel. The index is made once per playlist; a query is what is timed.
#include <benchmark/benchmark.h>

#include <climits>
#include <map>
#include <string>

#include "model/groups_json.h"
#include "model/playlist_parser.h"
#include "playlist_generator.h"
#include "search/channel_search.h"
#include "velmaro/cipher.h"
#include "velmaro/settings.h"

namespace {

using velmaro::ChannelList;
using velmaro::ChannelSearchIndex;

// About 30 % of generated entries repeat an earlier name and merge into its
// channel: this many entries give just over 100,000 channels.
constexpr int kEntries = 143000;

const QList<ChannelList>& groups(size_t entries) {
  static std::map<size_t, QList<ChannelList>> cache;
  auto [it, fresh] = cache.try_emplace(entries);
  if (fresh) {
    // The parser points into the text until the JSON is written.
    const std::string text =
        velmaro::bench::generatePlaylist(entries, velmaro::bench::PlaylistForm::M3u);
    velmaro::PlaylistParser parser{velmaro::Cipher(velmaro::Settings::fromBuild())};
    parser.parse(text, "undefined-group");
    std::string json;
    parser.writeGroupsJson(json);
    it->second = velmaro::readGroupsJson(json).value_or(QList<ChannelList>());
  }
  return it->second;
}

// Titles as guides give them: a few words, some Chinese, some accented.
QString title(uint64_t& seed) {
  static const char* const kWords[] = {"Evening",  "News",        "Weather", "Football", "Café",
                                       "Montréal", "Documentary", "Live",    "Report",   "World",
                                       "新闻联播", "天气预报",    "电视剧",  "综艺",     "体育",
                                       "Movie",    "Kids",        "Music",   "Tonight",  "Special"};
  QString out;
  const int words = 2 + int(seed % 3);
  for (int i = 0; i < words; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    if (i) out += u' ';
    out += QString::fromUtf8(kWords[(seed >> 33) % std::size(kWords)]);
  }
  return out;
}

ChannelSearchIndex& index(size_t entries) {
  static std::map<size_t, ChannelSearchIndex> cache;
  auto [it, fresh] = cache.try_emplace(entries);
  if (fresh) {
    const auto& lists = groups(entries);
    it->second.reset(lists);
    it->second.addChannels(lists, INT_MAX);
    uint64_t seed = 20261217;
    for (int entry = 0; entry < it->second.size(); ++entry)
      it->second.addProgrammes(entry, title(seed), title(seed));
  }
  return it->second;
}

void Query(benchmark::State& state, const char* text) {
  const ChannelSearchIndex& channels = index(size_t(state.range(0)));
  const QString query = QString::fromUtf8(text);
  size_t hits = 0;
  for (auto _ : state) {
    hits = channels.search(query).size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["channels"] = channels.size();
  state.counters["hits"] = double(hits);
}

// Making the index once per playlist, with the now/next titles of every channel.
void MakeIndex(benchmark::State& state) {
  const auto& lists = groups(size_t(state.range(0)));
  for (auto _ : state) {
    ChannelSearchIndex channels;
    channels.reset(lists);
    channels.addChannels(lists, INT_MAX);
    benchmark::DoNotOptimize(channels.size());
  }
}

}  // namespace

BENCHMARK_CAPTURE(Query, latin, "cctv")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Query, common_word, "news")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Query, pinyin_initials, "hnws")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Query, chinese, "新闻")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Query, accented, "MONTREAL")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Query, no_match, "qqqqx")->Arg(kEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeIndex)->Arg(kEntries)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
