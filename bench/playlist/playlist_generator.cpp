/*
 * Builds a synthetic playlist from a seeded mt19937_64, so the same seed and entry count always
 * give the same text. Each entry either makes a new channel or repeats a recent one under a new
 * quality suffix and address. Chinese and English names alternate, which mixes multi-byte text in.
 * Every entry goes into an M3U string, and the Text form builds its comma lines alongside it. The
 * Enciphered form wraps the finished M3U in the build's cipher behind a marker line.
 */
#include "playlist_generator.h"

#include <array>
#include <random>
#include <vector>

#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro::bench {
namespace {

// Values enciphered as a player of this build stores them.
const velmaro::Cipher kBuildCipher{velmaro::Settings::fromBuild()};

constexpr std::array<const char*, 12> kChineseGroups = {
    "央视频道", "卫视频道", "地方频道", "体育赛事", "电影频道", "少儿动画",
    "新闻资讯", "纪录片",   "综艺娱乐", "港澳台",   "音乐频道", "戏曲曲艺"};
constexpr std::array<const char*, 12> kEnglishGroups = {
    "News",          "Sports",    "Movies",  "Kids",   "Documentary", "Music",
    "Entertainment", "Lifestyle", "Science", "Travel", "Business",    "Religion"};
constexpr std::array<const char*, 10> kChineseNames = {
    "湖南卫视", "浙江卫视", "东方卫视", "江苏卫视", "北京卫视",
    "深圳卫视", "广东体育", "凤凰中文", "翡翠台",   "CCTV"};
constexpr std::array<const char*, 10> kEnglishNames = {
    "Fox Sports", "BBC World", "Discovery",  "Cartoon Time", "Sky News",
    "Euro Sport", "Nat Geo",   "HBO Family", "MTV Hits",     "Bloomberg"};
constexpr std::array<const char*, 5> kQualities = {"", " (HD)", " [1080p]", " (FHD) [50fps]",
                                                   " #backup"};
constexpr std::array<const char*, 6> kHosts = {
    "http://203.0.113.17:8080/live/", "https://cdn-edge-04.streams.example.net/hls/",
    "http://198.51.100.42/iptv/",     "https://live.tv-origin.example.com/channel/",
    "rtmp://192.0.2.8:1935/live/",    "http://[2001:db8::7]:8000/play/"};

struct Entry {
  std::string name;
  std::string tvgId;
  size_t group;
};

// Even g takes a Chinese group and odd g an English one, each cycling through its 12 names. Past
// 24 a suffix keeps the names distinct: g=25 gives index 0 of the English list plus " 1", and g=26
// gives Chinese index 1 plus "·1".
std::string groupName(size_t g) {
  const bool chinese = g % 2 == 0;
  std::string name = chinese ? kChineseGroups[(g / 2) % kChineseGroups.size()]
                             : kEnglishGroups[(g / 2) % kEnglishGroups.size()];
  if (g >= 24) name += (chinese ? "·" : " ") + std::to_string(g / 24);
  return name;
}

}  // namespace

std::string generatePlaylist(size_t entries, PlaylistForm form, uint64_t seed) {
  constexpr size_t kGroups = 200;
  std::mt19937_64 random(seed);
  // Takes the random value modulo n, so n must be above zero.
  auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  static const char kToken[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

  std::vector<Entry> channels;
  channels.reserve(entries);
  std::string m3u = "#EXTM3U x-tvg-url=\"https://epg.example.net/guide.xml.gz\"\n";
  std::string text;
  m3u.reserve(entries * 290);
  if (form == PlaylistForm::Text) text.reserve(entries * 160);
  // SIZE_MAX matches no group, so the first Text entry always writes a heading.
  size_t lastGroupHeading = SIZE_MAX;

  for (size_t i = 0; i < entries; ++i) {
    size_t which;
    // About 30% of entries reuse one of the last 50 channels. With 120 channels, below returning 7
    // picks channel 112.
    if (!channels.empty() && below(100) < 30) {
      which = channels.size() - 1 - below(std::min<size_t>(channels.size(), 50));
    } else {
      const size_t n = channels.size();
      const bool chinese = below(2) == 0;
      Entry entry;
      entry.name = chinese ? kChineseNames[below(kChineseNames.size())]
                           : kEnglishNames[below(kEnglishNames.size())];
      entry.name += (chinese ? "-" : " ") + std::to_string(n + 1);
      entry.tvgId = "ch" + std::to_string(n + 1) + (chinese ? ".cn" : ".tv");
      // The group moves on every 37 new channels, plus a jitter of 0–2, wrapping at 200. Channel
      // n=74 lands in group 2, 3 or 4.
      entry.group = (n / 37 + below(3)) % kGroups;
      channels.push_back(std::move(entry));
      which = n;
    }
    const Entry& entry = channels[which];
    const std::string shown = entry.name + kQualities[below(kQualities.size())];
    std::string url = kHosts[below(kHosts.size())];
    url += entry.tvgId;
    url += '/';
    // Tokens run 20–99 characters. The -1 leaves out the terminating NUL, giving 62 choices.
    const size_t tokenLength = 20 + below(80);
    url += below(2) ? "index.m3u8?token=" : "playlist.ts?auth=";
    for (size_t t = 0; t < tokenLength; ++t) url += kToken[below(sizeof kToken - 1)];

    const std::string group = groupName(entry.group);
    m3u += "#EXTINF:-1 tvg-id=\"" + entry.tvgId + "\" tvg-name=\"" + entry.name +
           "\" tvg-logo=\"https://logo.example.net/tv/" + entry.tvgId + ".png\" group-title=\"" +
           group + "\"," + shown + "\n" + url + "\n";
    if (form == PlaylistForm::Text) {
      // Writes a heading only when the group differs from the previous entry's, so a group that
      // recurs later gets another heading.
      if (entry.group != lastGroupHeading) {
        text += group + ",#genre#\n";
        lastGroupHeading = entry.group;
      }
      text += entry.name + "," + group + "," + url + "\n";
    }
  }
  switch (form) {
    case PlaylistForm::M3u:
      return m3u;
    case PlaylistForm::Text:
      return text;
    case PlaylistForm::Enciphered:
      return "#EXTM3U enciphered playlist\n#xm3ux#," + kBuildCipher.encode(m3u);
  }
  // Not reached for the three forms listed above.
  return m3u;
}

}  // namespace velmaro::bench
