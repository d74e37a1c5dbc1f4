#pragma once

// The playlist parser's line and attribute scanners, and the measures of what
// the groups JSON escapes. They run once per byte or per line of texts of a
// million entries, so the parse loop and the JSON writer must get them
// inlined: they live here, not behind a call into another object file.

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "model/playlist_parser.h"

namespace velmaro::playlist_scan {

inline constexpr std::string_view kExtinf = "#EXTINF";
inline constexpr std::string_view kGroupTitle = "group-title=\"";
inline constexpr std::string_view kSchemeMark = "://";
inline constexpr std::string_view kGenreMark = "#genre#";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr size_t npos = std::string_view::npos;

inline uint32_t hashName(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  h = (h ^ v) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(h >> 32);
}

inline size_t findByte(std::string_view s, size_t from, char c) {
  if (from >= s.size()) return npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// Finds a needle by its first byte with memchr; playlists have few '#', ':' or 'g'
// candidates compared with their length, so this beats a general search here.
inline size_t findText(std::string_view s, size_t from, std::string_view needle) {
  while (true) {
    const size_t at = findByte(s, from, needle[0]);
    if (at == npos || s.size() - at < needle.size()) return npos;
    if (std::memcmp(s.data() + at + 1, needle.data() + 1, needle.size() - 1) == 0) return at;
    from = at + 1;
  }
}

// Lines end at "\n". A carriage return before it is dropped as well: no stream
// engine opens an address that ends in one, and Windows editors save CRLF.
inline std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

inline bool isUnicodeSpace(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character at the start of s, 0 when there is none.
inline size_t leadingSpaceLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (isAsciiSpace(p[0])) return 1;
  if (p[0] == 0xC2 && s.size() >= 2) return isUnicodeSpace(p[1]) ? 2 : 0;
  if ((p[0] == 0xE1 || p[0] == 0xE2 || p[0] == 0xE3) && s.size() >= 3) {
    const char32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return isUnicodeSpace(c) ? 3 : 0;
  }
  return 0;
}

inline size_t trailingSpaceLength(std::string_view s) {
  const auto* end = reinterpret_cast<const unsigned char*>(s.data() + s.size());
  if (isAsciiSpace(end[-1])) return 1;
  if (end[-1] < 0x80) return 0;
  if (s.size() >= 2 && end[-2] == 0xC2) return isUnicodeSpace(end[-1]) ? 2 : 0;
  if (s.size() >= 3 && (end[-3] == 0xE1 || end[-3] == 0xE2 || end[-3] == 0xE3)) {
    const char32_t c = ((end[-3] & 0x0Fu) << 12) | ((end[-2] & 0x3Fu) << 6) | (end[-1] & 0x3Fu);
    return isUnicodeSpace(c) ? 3 : 0;
  }
  return 0;
}

// Trims what QString::trimmed() trims, on UTF-8.
inline std::string_view trimmed(std::string_view s) {
  while (!s.empty()) {
    const size_t n = leadingSpaceLength(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const size_t n = trailingSpaceLength(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

// The name part of an "#EXTINF" line: after its last comma (the whole line
// without one), cut at the first "#", "(" or "[", trimmed.
inline std::string_view m3uName(std::string_view line, size_t lastComma) {
  std::string_view name = lastComma == npos ? line : line.substr(lastComma + 1);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '#' || c == '(' || c == '[') {
      name = name.substr(0, i);
      break;
    }
  }
  return trimmed(name);
}

inline std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

inline char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// lowerPrefix is written in lower case; s may use any case.
inline bool startsWithIgnoringCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lowered(s[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// What the option lines between an "#EXTINF" line and its address say; the
// last line of each kind with a value wins.
struct EntryOptions {
  std::string_view userAgent;
  std::string_view referer;
  std::string_view group;
};

// line is trimmed and starts with '#'.
inline void readOptionLine(std::string_view line, EntryOptions& options) {
  constexpr std::string_view kVlcOption = "#extvlcopt:";
  constexpr std::string_view kGroupLine = "#extgrp:";
  auto take = [](std::string_view value, std::string_view& into) {
    value = trimmed(value);
    if (!value.empty()) into = value;
  };
  if (startsWithIgnoringCase(line, kGroupLine)) {
    take(line.substr(kGroupLine.size()), options.group);
    return;
  }
  if (!startsWithIgnoringCase(line, kVlcOption)) return;
  const std::string_view option = line.substr(kVlcOption.size());
  for (const std::string_view name : {"http-user-agent=", "http-referrer=", "http-referer="}) {
    if (startsWithIgnoringCase(option, name)) {
      take(option.substr(name.size()), name[5] == 'u' ? options.userAgent : options.referer);
      return;
    }
  }
}

// The first of the attributes names (each ending in `="`) that has a value on
// the line; an attribute name starts the line or follows a blank or a comma.
inline std::string_view attributeValue(std::string_view line,
                                       std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    for (size_t at = 0; at + name.size() <= line.size(); ++at) {
      if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != ',') continue;
      if (!startsWithIgnoringCase(line.substr(at), name)) continue;
      std::string_view value = line.substr(at + name.size());
      value = trimmed(value.substr(0, value.find('"')));
      if (!value.empty()) return value;
      break;
    }
  }
  return {};
}

// Whether a '#' at at of an address field starts another address: a scheme
// (a letter, then letters, digits, '+', '-', '.') and "://" follow it.
inline bool startsAddress(std::string_view field, size_t at) {
  size_t i = at + 1;
  if (i >= field.size() || !std::isalpha(static_cast<unsigned char>(field[i]))) return false;
  for (++i; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
  }
  return field.substr(i).starts_with(kSchemeMark);
}

inline uint32_t bitsOf(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
inline __m128i bytesEqual(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// What one pass over an "#EXTINF" line finds. Positions are in the text.
struct ExtinfLine {
  size_t end = npos;         // its "\n"; npos when the text ends first
  size_t lastComma = npos;   // before end
  size_t groupTitle = npos;  // the first `group-title="`
  bool mayHoldMarker = false;
  // A letter t or r right before `="`, as in `user-agent="` or `referrer="`.
  bool mayNameHeaders = false;
};

// The enciphered marker has '#' at 0 and 6. Two such '#' in a line are rare,
// so the scans that read every byte anyway note them from the '#' bits of
// each block and the one before; only then is the line searched in full.
inline bool hashPairs(uint32_t hashes, uint32_t previousHashes) {
  return ((hashes & (hashes >> 6)) | ((previousHashes >> 10) & hashes)) != 0;
}

// Finds the line end, the last comma and the first `group-title="` of the
// line that starts at start, sixteen bytes at a time: an entry line is read
// once instead of by one search per thing looked for.
inline ExtinfLine scanExtinfLine(std::string_view text, size_t start) {
  ExtinfLine line;
  const char* const base = text.data();
  const size_t size = text.size();
  size_t at = start;
  uint32_t previousHashes = 0;
  // Whole blocks while a block and the 12 bytes that a title candidate
  // reaches beyond it are inside the text.
  while (at + 16 + kGroupTitle.size() <= size) {
    const __m128i v = load(base + at);
    const uint32_t newline = bitsOf(bytesEqual(v, '\n'));
    // Bits from the line end on do not belong to this line.
    const uint32_t inLine = newline ? (newline & -newline) - 1 : 0xFFFF;
    const uint32_t comma = bitsOf(bytesEqual(v, ',')) & inLine;
    if (comma) line.lastComma = at + 31 - static_cast<size_t>(__builtin_clz(comma));
    const uint32_t hashes = bitsOf(bytesEqual(v, '#')) & inLine;
    if (hashPairs(hashes, previousHashes)) line.mayHoldMarker = true;
    previousHashes = hashes;
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i quoted =
        _mm_and_si128(bytesEqual(load(base + at + 1), '='), bytesEqual(load(base + at + 2), '"'));
    if (bitsOf(
            _mm_and_si128(quoted, _mm_or_si128(bytesEqual(lower, 't'), bytesEqual(lower, 'r')))) &
        inLine) {
      line.mayNameHeaders = true;
    }
    if (line.groupTitle == npos) {
      // 'g', then '=' and '"' where the needle has them: rare enough to
      // compare each candidate in full. A whole match holds no "\n", so one
      // that starts before the line end lies in the line.
      uint32_t title = bitsOf(_mm_and_si128(
                           _mm_and_si128(bytesEqual(v, 'g'), bytesEqual(load(base + at + 11), '=')),
                           bytesEqual(load(base + at + 12), '"'))) &
                       inLine;
      for (; title; title &= title - 1) {
        const size_t candidate = at + static_cast<size_t>(__builtin_ctz(title));
        if (std::memcmp(base + candidate, kGroupTitle.data(), kGroupTitle.size()) == 0) {
          line.groupTitle = candidate;
          break;
        }
      }
    }
    if (newline) {
      line.end = at + static_cast<size_t>(__builtin_ctz(newline));
      return line;
    }
    at += 16;
  }
  // The last few dozen bytes of the text.
  const size_t unchecked = at;
  for (; at < size; ++at) {
    const char c = base[at];
    if (c == '\n') {
      line.end = at;
      break;
    }
    if (c == ',') line.lastComma = at;
    if (c == '#' && at >= start + 6 && base[at - 6] == '#') line.mayHoldMarker = true;
    if (c == '=' && at > start && at + 1 < size && base[at + 1] == '"' &&
        (lowered(base[at - 1]) == 't' || lowered(base[at - 1]) == 'r')) {
      line.mayNameHeaders = true;
    }
  }
  if (line.groupTitle == npos) {
    const void* hit =
        memmem(base + unchecked, at - unchecked, kGroupTitle.data(), kGroupTitle.size());
    if (hit) line.groupTitle = static_cast<size_t>(static_cast<const char*>(hit) - base);
  }
  return line;
}

// What one pass over the line after an "#EXTINF" line finds.
struct AddressLine {
  size_t end;    // its "\n", or the end of the text
  bool hasHash;  // it may hold "#EXTINF" and then starts an entry itself
  // A quote, a backslash, a control character or a comma somewhere: what the
  // JSON or the stored join of addresses (see appendStoredAddress) escapes.
  bool hasEscapable;
};

inline AddressLine scanAddressLine(std::string_view text, size_t start) {
  const char* const base = text.data();
  const size_t size = text.size();
  uint32_t hash = 0;
  uint32_t escapable = 0;
  size_t at = start;
  for (; at + 16 <= size; at += 16) {
    const __m128i v = load(base + at);
    const uint32_t newline = bitsOf(bytesEqual(v, '\n'));
    const uint32_t inLine = newline ? (newline & -newline) - 1 : 0xFFFF;
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    hash |= bitsOf(bytesEqual(v, '#')) & inLine;
    escapable |= bitsOf(_mm_or_si128(_mm_or_si128(bytesEqual(v, '"'), bytesEqual(v, '\\')),
                                     _mm_or_si128(bytesEqual(v, ','), control))) &
                 inLine;
    if (newline) {
      return {at + static_cast<size_t>(__builtin_ctz(newline)), hash != 0, escapable != 0};
    }
  }
  for (; at < size && base[at] != '\n'; ++at) {
    const auto c = static_cast<unsigned char>(base[at]);
    if (c == '#') hash = 1;
    if (c == '"' || c == '\\' || c == ',' || c < 0x20) escapable = 1;
  }
  return {at, hash != 0, escapable != 0};
}

// The next "#EXTINF" from from on; notes whether an enciphered marker stands
// before it, as both begin with the '#' that memchr finds.
inline size_t findEntry(std::string_view text, size_t from, bool& markerSeen) {
  while (true) {
    const size_t at = findByte(text, from, '#');
    if (at == npos) return npos;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(kExtinf)) return at;
    if (rest.starts_with(PlaylistParser::kEncipheredMarker)) markerSeen = true;
    from = at + 1;
  }
}

// The first enciphered marker that starts in [from, limit): '#', 'x' and ','
// where the marker has them, sixteen positions at a time, each candidate
// compared in full. The whole of every plain playlist goes through here.
inline size_t findMarker(std::string_view text, size_t from, size_t limit) {
  constexpr std::string_view marker = PlaylistParser::kEncipheredMarker;
  static_assert(marker.size() == 8 && marker[1] == 'x' && marker[7] == ',');
  const char* const base = text.data();
  limit = std::min(limit, text.size());
  size_t at = from;
  for (; at < limit && at + 16 + marker.size() <= text.size(); at += 16) {
    const __m128i v = load(base + at);
    uint32_t hits = bitsOf(_mm_and_si128(
        _mm_and_si128(bytesEqual(v, marker[0]), bytesEqual(load(base + at + 1), marker[1])),
        bytesEqual(load(base + at + 7), marker[7])));
    for (; hits; hits &= hits - 1) {
      const size_t candidate = at + static_cast<size_t>(__builtin_ctz(hits));
      if (candidate >= limit) return npos;
      if (std::memcmp(base + candidate, marker.data(), marker.size()) == 0) return candidate;
    }
  }
  if (at >= limit) return npos;
  const size_t hit = findText(text, at, marker);
  return hit < limit ? hit : npos;
}

// 0: copy as is; otherwise the character after the backslash, 'u' for \u00XX.
inline constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Whether any of 8 bytes may be a quote, a backslash or a control character;
// a rare false alarm only sends the block through the byte loop.
inline bool mayNeedEscape(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t v;
  std::memcpy(&v, p, 8);
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  const uint64_t control = (v - kOnes * 0x20) & ~v;
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | control) & kHigh;
}

inline bool containsEscapable(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    if (mayNeedEscape(p)) return true;
  }
  for (; p < end; ++p) {
    if (kEscapes[*p] != 0) return true;
  }
  return false;
}

inline size_t escapedLength(std::string_view s) {
  size_t n = s.size();
  for (const char c : s) {
    const char e = kEscapes[static_cast<unsigned char>(c)];
    if (e != 0) n += e == 'u' ? 5 : 1;
  }
  return n;
}

}  // namespace velmaro::playlist_scan
