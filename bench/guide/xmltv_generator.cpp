/*
 * Builds a synthetic XMLTV guide as text and packs text as gzip or xz. writeXmltv writes every
 * channel entry first and then every channel's programmes into one local buffer, and hands the
 * buffer to the sink whenever it reaches 64 KiB, and once more at the end. makeXmltv joins those
 * pieces into one string. Descriptions come from a linear congruential generator that restarts
 * from a fixed seed on each call, so the same shape always yields the same bytes.
 */
#include "xmltv_generator.h"

#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>

namespace velmaro::bench {
namespace {

// "YYYYMMDDhhmmss +0100" for utc, written an hour ahead as that offset says.
void appendTime(std::string& out, int64_t utc) {
  // Shifting by an hour before gmtime_r gives the +0100 wall clock, for example utc 0 becomes
  // "19700101010000 +0100".
  const std::time_t local = static_cast<std::time_t>(utc + 3600);
  std::tm parts{};
  gmtime_r(&local, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d +0100", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  out += text;
}

}  // namespace

void writeXmltv(const XmltvShape& shape, const std::function<void(std::string_view)>& sink) {
  std::string out;
  // Twice the flush threshold, so a buffer just under 64 KiB can take one more entry without
  // growing, unless the descriptions are very large.
  out.reserve(size_t{1} << 17);
  // With false, it passes the buffer on only once the buffer holds 64 KiB or more, so every piece
  // but the last is at least that big. With true, it sends whatever is left.
  auto flush = [&](bool always) {
    if (always || out.size() >= (size_t{1} << 16)) {
      sink(out);
      out.clear();
    }
  };
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
  for (int i = 0; i < shape.channels; ++i) {
    const std::string n = std::to_string(i);
    out += "  <channel id=\"ch" + n + ".tv\">\n    <display-name lang=\"en\">Channel " + n +
           "</display-name>\n    <display-name>C" + n +
           "</display-name>\n    <icon src=\"http://127.0.0.1/logo/" + n +
           ".png\"/>\n  </channel>\n";
    flush(false);
  }
  // Descriptions of words in a fixed pseudo-random order, so that the guide
  // compresses about as well as a published one.
  static constexpr const char* kWords[] = {
      "news",   "the",    "of",      "and",    "film",   "live", "season", "show",
      "world",  "new",    "drama",   "family", "sport",  "city", "story",  "night",
      "return", "secret", "history", "music",  "friend", "life", "home",   "game",
      "final",  "day",    "weather", "kids",   "travel", "food", "star",   "team"};
  // The seed carries on from one programme to the next, so descriptions differ between programmes
  // but repeat between calls.
  uint32_t seed = 12345;
  const auto description = [&] {
    std::string text;
    while (text.size() < static_cast<size_t>(shape.descriptionBytes)) {
      // Unsigned arithmetic wraps modulo 2^32. Bits 16 to 20 pick the word: from 12345 the first
      // step gives 87628868, and 87628868 >> 16 is 1337, and 1337 % 32 is 25, which is "day".
      seed = seed * 1664525u + 1013904223u;
      if (!text.empty()) text += ' ';
      text += kWords[(seed >> 16) % 32];
    }
    // Words are added until the length reaches at least descriptionBytes, then the text is cut to
    // exactly that length, possibly mid-word. With 0, the description is empty.
    text.resize(static_cast<size_t>(shape.descriptionBytes));
    return text;
  };
  for (int i = 0; i < shape.channels; ++i) {
    const std::string n = std::to_string(i);
    for (int j = 0; j < shape.programmes; ++j) {
      // Programme j starts j * minutes after start: with minutes 30 and j 2, that is start + 3600.
      // Its stop equals the next programme's start, so the slots abut.
      const int64_t start = shape.start + int64_t{j} * shape.minutes * 60;
      out += "  <programme start=\"";
      appendTime(out, start);
      out += "\" stop=\"";
      appendTime(out, start + shape.minutes * 60);
      out += "\" channel=\"ch" + n + ".tv\">\n    <title lang=\"en\">Show " + n + "-" +
             std::to_string(j) + "</title>\n    <desc lang=\"en\">" + description() +
             "</desc>\n  </programme>\n";
      flush(false);
    }
  }
  out += "</tv>\n";
  flush(true);
}

std::string makeXmltv(const XmltvShape& shape) {
  std::string text;
  // Unlike writeXmltv, this holds the whole guide in memory.
  writeXmltv(shape, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

std::string gzipped(std::string_view text) {
  z_stream z{};
  // A windowBits of 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a zlib
  // wrapper.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the output so that the single deflate call with Z_FINISH has room to
  // finish. The string is then cut to total_out.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xzCompressed(std::string_view text) {
  // The buffer bound is the most that a single-call encode can produce. Preset 1 is used, with a
  // CRC64 check, and any error yields an empty string.
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  size_t written = 0;
  if (lzma_easy_buffer_encode(
          1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
          reinterpret_cast<uint8_t*>(out.data()), &written, out.size()) != LZMA_OK) {
    return {};
  }
  out.resize(written);
  return out;
}

}  // namespace velmaro::bench
