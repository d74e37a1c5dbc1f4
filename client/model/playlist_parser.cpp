#include "model/playlist_parser.h"

#include <emmintrin.h>

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "model/channel.h"
#include "model/groups_json.h"
#include "model/stream_address.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

constexpr std::string_view kExtinf = "#EXTINF";
constexpr std::string_view kGroupTitle = "group-title=\"";
constexpr std::string_view kSchemeMark = "://";
constexpr std::string_view kGenreMark = "#genre#";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t npos = std::string_view::npos;

uint32_t hashName(std::string_view s) {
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

size_t findByte(std::string_view s, size_t from, char c) {
  if (from >= s.size()) return npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// Finds a needle by its first byte with memchr; playlists have few '#', ':' or 'g'
// candidates compared with their length, so this beats a general search here.
size_t findText(std::string_view s, size_t from, std::string_view needle) {
  while (true) {
    const size_t at = findByte(s, from, needle[0]);
    if (at == npos || s.size() - at < needle.size()) return npos;
    if (std::memcmp(s.data() + at + 1, needle.data() + 1, needle.size() - 1) == 0) return at;
    from = at + 1;
  }
}

// Lines end at "\n". A carriage return before it is dropped as well: no stream
// engine opens an address that ends in one, and Windows editors save CRLF.
std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool isUnicodeSpace(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character at the start of s, 0 when there is none.
size_t leadingSpaceLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (isAsciiSpace(p[0])) return 1;
  if (p[0] == 0xC2 && s.size() >= 2) return isUnicodeSpace(p[1]) ? 2 : 0;
  if ((p[0] == 0xE1 || p[0] == 0xE2 || p[0] == 0xE3) && s.size() >= 3) {
    const char32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return isUnicodeSpace(c) ? 3 : 0;
  }
  return 0;
}

size_t trailingSpaceLength(std::string_view s) {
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
std::string_view trimmed(std::string_view s) {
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
std::string_view m3uName(std::string_view line, size_t lastComma) {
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

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// lowerPrefix is written in lower case; s may use any case.
bool startsWithIgnoringCase(std::string_view s, std::string_view lowerPrefix) {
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
void readOptionLine(std::string_view line, EntryOptions& options) {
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
std::string_view attributeValue(std::string_view line,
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
bool startsAddress(std::string_view field, size_t at) {
  size_t i = at + 1;
  if (i >= field.size() || !std::isalpha(static_cast<unsigned char>(field[i]))) return false;
  for (++i; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
  }
  return field.substr(i).starts_with(kSchemeMark);
}

uint32_t bitsOf(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
__m128i bytesEqual(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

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
bool hashPairs(uint32_t hashes, uint32_t previousHashes) {
  return ((hashes & (hashes >> 6)) | ((previousHashes >> 10) & hashes)) != 0;
}

// Finds the line end, the last comma and the first `group-title="` of the
// line that starts at start, sixteen bytes at a time: an entry line is read
// once instead of by one search per thing looked for.
ExtinfLine scanExtinfLine(std::string_view text, size_t start) {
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

AddressLine scanAddressLine(std::string_view text, size_t start) {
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
size_t findEntry(std::string_view text, size_t from, bool& markerSeen) {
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
size_t findMarker(std::string_view text, size_t from, size_t limit) {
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
constexpr std::array<char, 256> kEscapes = [] {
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
bool mayNeedEscape(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t v;
  std::memcpy(&v, p, 8);
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  const uint64_t control = (v - kOnes * 0x20) & ~v;
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | control) & kHigh;
}

bool containsEscapable(std::string_view s) {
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

size_t escapedLength(std::string_view s) {
  size_t n = s.size();
  for (const char c : s) {
    const char e = kEscapes[static_cast<unsigned char>(c)];
    if (e != 0) n += e == 'u' ? 5 : 1;
  }
  return n;
}

char* writeEscaped(char* out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    const char e = kEscapes[byte];
    if (e == 0) {
      *out++ = c;
    } else if (e == 'u') {
      std::memcpy(out, "\\u00", 4);
      out[4] = kHex[byte >> 4];
      out[5] = kHex[byte & 0xF];
      out += 6;
    } else {
      out[0] = '\\';
      out[1] = e;
      out += 2;
    }
  }
  return out;
}

char* writeRaw(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// Writes into a buffer that it hands to a sink whenever it fills; without a
// sink the buffer grows instead and holds the whole text at the end.
class JsonOut {
 public:
  JsonOut(std::string& buffer, size_t chunk, const std::function<void(std::string_view)>* sink)
      : buffer_(buffer), sink_(sink) {
    // A reused buffer is written over from the start; growing it zeroes only
    // the part beyond what it held before.
    buffer_.resize(std::max({buffer_.size(), chunk, size_t{64}}));
  }
  void literal(std::string_view s) {
    reserve(s.size());
    std::memcpy(buffer_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void escaped(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
      const auto* run = p;
      while (end - p >= 8 && !mayNeedEscape(p)) p += 8;
      while (p < end && kEscapes[*p] == 0) ++p;
      literal(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)));
      if (p == end) break;
      const char e = kEscapes[*p];
      if (e == 'u') {
        static constexpr char kHex[] = "0123456789abcdef";
        const char u[6] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 0xF]};
        literal(std::string_view(u, 6));
      } else {
        const char two[2] = {'\\', e};
        literal(std::string_view(two, 2));
      }
      ++p;
    }
  }
  void finish() {
    if (sink_ == nullptr) {
      buffer_.resize(used_);
      return;
    }
    if (used_ > 0) (*sink_)(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

 private:
  void reserve(size_t n) {
    if (buffer_.size() - used_ >= n) return;
    if (sink_ != nullptr) {
      finish();
      if (buffer_.size() < n) buffer_.resize(n);
    } else {
      buffer_.resize(std::min(std::max(buffer_.size() * 2, used_ + n),
                              std::max(buffer_.capacity(), used_ + n)));
    }
  }

  std::string& buffer_;
  const std::function<void(std::string_view)>* sink_;
  size_t used_ = 0;
};

}  // namespace

// ---- Index ----------------------------------------------------------------

std::vector<PlaylistParser::Slot> PlaylistParser::Index::freeSlots(size_t count) {
  std::vector<Slot> fresh;
  fresh.reserve(count);
  adviseHugePages(fresh.data(), count * sizeof(Slot), count * sizeof(Slot));
  fresh.resize(count);
  return fresh;
}

void PlaylistParser::Index::reset(size_t expected) {
  size_t capacity = 1024;
  while (capacity * 7 < expected * 10) capacity *= 2;
  if (slots_.size() == capacity) {
    std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
  } else {
    slots_ = freeSlots(capacity);
  }
  count_ = 0;
}

template <class NameOf>
PlaylistParser::Slot& PlaylistParser::Index::find(std::string_view key, uint32_t hash,
                                                  const NameOf& nameOf) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.indexPlusOne == 0) return slot;
    if (slot.hash == hash && nameOf(slot.indexPlusOne - 1) == key) return slot;
  }
}

void PlaylistParser::Index::noteInserted() { ++count_; }

void PlaylistParser::Index::prefetch(uint32_t hash) const {
  __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void PlaylistParser::Index::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = freeSlots(old.size() * 2);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.indexPlusOne == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].indexPlusOne != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// ---- Parsing --------------------------------------------------------------

void PlaylistParser::reset() {
  text_ = {};
  suffixes_.clear();
  enciphered_ = false;
  m3u_ = false;
  channels_.clear();
  addresses_.clear();
  groups_.clear();
  lastGroup_ = UINT32_MAX;
  lengthsKnown_ = true;
  byGroupReady_ = false;
}

PlaylistParser::Status PlaylistParser::parse(std::string_view text,
                                             std::string_view undefinedGroup) {
  reset();
  undefinedGroup_.assign(undefinedGroup);
  text = withoutByteOrderMark(text);
  size_t marker = npos;
  if (text.size() < UINT32_MAX && findText(text, 0, kExtinf) != npos) {
    // Most likely a plain M3U text: the parse looks for the enciphered marker
    // on the way instead of a search through the whole text beforehand.
    prepareTables(text);
    const M3uEnd end = parseM3u(true);
    if (end != M3uEnd::Enciphered) {
      m3u_ = true;
      return finish(end);
    }
    marker = markerAt_;
    reset();
  } else {
    marker = findMarker(text, 0, text.size());
  }
  if (marker != npos) text = decipherAt(text, marker);
  if (text.size() >= UINT32_MAX) return Status::Failed;
  prepareTables(text);
  if (findText(text, 0, kExtinf) != npos) {
    m3u_ = true;
    return finish(parseM3u(false));
  }
  parseTextForm();
  return groups_.empty() ? Status::Empty : Status::Groups;
}

std::string_view PlaylistParser::plainText(std::string_view text) {
  reset();
  text = withoutByteOrderMark(text);
  const size_t marker = findMarker(text, 0, text.size());
  return marker == npos ? text : decipherAt(text, marker);
}

std::string_view PlaylistParser::decipherAt(std::string_view text, size_t marker) {
  enciphered_ = true;
  const size_t start = marker + kEncipheredMarker.size();
  const size_t end = findMarker(text, start, text.size());
  decipher(text.substr(start, end == npos ? npos : end - start));
  return withoutByteOrderMark(deciphered_);
}

void PlaylistParser::prepareTables(std::string_view text) {
  text_ = text;
  // A typical entry takes 100-300 bytes of text. Reserving for the short end
  // costs only address space, while growing would copy and touch everything
  // twice; the index is cleared in full, so it is sized for the usual case.
  // Fresh memory is mapped at once for about one entry per 256 bytes.
  channels_.reserve(text.size() / 128);
  addresses_.reserve(text.size() / 128);
  adviseHugePages(channels_.data(), channels_.capacity() * sizeof(ChannelEntry),
                  text.size() / 256 * sizeof(ChannelEntry));
  adviseHugePages(addresses_.data(), addresses_.capacity() * sizeof(AddressEntry),
                  text.size() / 256 * sizeof(AddressEntry));
  channelIndex_.reset(text.size() / 400);
  groupIndex_.reset(64);
}

PlaylistParser::Status PlaylistParser::finish(M3uEnd end) {
  if (end == M3uEnd::Failed) {
    channels_.clear();
    addresses_.clear();
    groups_.clear();
    return Status::Failed;
  }
  return groups_.empty() ? Status::Empty : Status::Groups;
}

// crypto::aesDecode into buffers that keep their capacity from run to run
// and are mapped in huge pages: at a hundred thousand entries, fresh pages
// cost more than deciphering them.
void PlaylistParser::decipher(std::string_view base64) {
  const size_t cipherSize = base64.size() / 4 * 3;
  if (cipher_.capacity() < cipherSize) cipher_.reserve(cipherSize);
  adviseHugePages(cipher_.data(), cipher_.capacity(), cipherSize);
  // The cipher works with one block to spare.
  if (deciphered_.capacity() < cipherSize + 16) deciphered_.reserve(cipherSize + 16);
  adviseHugePages(deciphered_.data(), deciphered_.capacity(), cipherSize + 16);
  bool decoded = crypto::base64Decode(base64, cipher_);
  if (!decoded) {
    // Editors end a saved file with a line break and tools wrap Base64 at 64
    // or 76 columns. Only a block the strict decoder refuses is looked at
    // again, so a block without white space pays nothing for this.
    compact_.clear();
    for (const char c : base64) {
      if (!isAsciiSpace(static_cast<unsigned char>(c))) compact_.push_back(c);
    }
    decoded = compact_.size() != base64.size() && crypto::base64Decode(compact_, cipher_);
  }
  const Settings& settings = Settings::fromBuild();
  if (!decoded ||
      !crypto::aesCbcDecrypt(cipher_, settings.cipherKey, settings.cipherIv, deciphered_) ||
      !crypto::isValidUtf8(deciphered_)) {
    deciphered_.clear();
  }
}

PlaylistParser::M3uEnd PlaylistParser::parseM3u(bool lookForMarker) {
  const std::string_view text = text_;
  size_t lineStart = 0;  // always the start of a line not yet examined
  // Every byte of the text passes through findEntry or an entry line scan,
  // and both note a possible marker; an address line with a '#' in it goes
  // through findEntry as the next line examined.
  bool markerSeen = false;
  auto enciphered = [this, text] {
    markerAt_ = findMarker(text, 0, text.size());
    return M3uEnd::Enciphered;
  };
  // Entries are recorded a few entries after they have been read, so that the
  // name index slot fetched for each has arrived from memory by then: at a
  // million entries the index no longer fits in any cache close to the core.
  struct Entry {
    std::string_view name;
    uint32_t hash;
    std::string_view group;
    std::string_view address;
    bool addressMayNeedEscape;
  };
  constexpr size_t kDelay = 4;
  std::array<Entry, kDelay> pending{};
  size_t read = 0;
  size_t recorded = 0;
  auto recordPending = [this, &pending, &recorded] {
    const Entry& entry = pending[recorded++ % kDelay];
    record(entry.name, entry.hash, entry.group, entry.address, entry.addressMayNeedEscape);
  };
  while (true) {
    size_t start = lineStart;
    // Entry lines nearly always begin with the directive; other lines are
    // searched for it.
    if (text.size() - lineStart < kExtinf.size() ||
        std::memcmp(text.data() + lineStart, kExtinf.data(), kExtinf.size()) != 0) {
      const size_t hit = findEntry(text, lineStart, markerSeen);
      if (lookForMarker && markerSeen) return enciphered();
      if (hit == npos) {
        while (recorded < read) recordPending();
        return M3uEnd::Done;
      }
      const void* newline =
          hit > lineStart ? memrchr(text.data() + lineStart, '\n', hit - lineStart) : nullptr;
      start = newline ? static_cast<size_t>(static_cast<const char*>(newline) - text.data()) + 1
                      : lineStart;
    }
    const ExtinfLine entry = scanExtinfLine(text, start);
    if (lookForMarker && entry.mayHoldMarker &&
        findMarker(text, start, entry.end == npos ? text.size() : entry.end) != npos) {
      return enciphered();
    }
    if (entry.end == npos) return M3uEnd::Failed;
    // Lines that begin with '#' between the entry and its address are its
    // options, and blank lines there are passed over as other players do. A
    // line without a '#' can be neither an option nor an entry.
    EntryOptions options;
    size_t next = entry.end + 1;
    AddressLine addressLine = scanAddressLine(text, next);
    bool addressFound = true;
    std::string_view address;
    while (true) {
      const std::string_view candidate = text.substr(next, addressLine.end - next);
      if (addressLine.hasHash) {
        if (findText(candidate, 0, kExtinf) != npos) {
          addressFound = false;  // an entry without an address; the search resumes at this one
          break;
        }
        if (lookForMarker && findMarker(text, next, addressLine.end) != npos) return enciphered();
      }
      const std::string_view option = trimmed(candidate);
      if (!option.empty() && option[0] != '#') {
        address = option;
        break;
      }
      if (!option.empty()) readOptionLine(option, options);
      if (addressLine.end >= text.size()) {
        addressFound = false;
        next = text.size();
        break;
      }
      next = addressLine.end + 1;
      addressLine = scanAddressLine(text, next);
    }
    if (!addressFound) {
      lineStart = next;
      continue;
    }
    lineStart = addressLine.end < text.size() ? addressLine.end + 1 : text.size();

    const std::string_view line = withoutCarriageReturn(text.substr(start, entry.end - start));
    const std::string_view name =
        m3uName(line, entry.lastComma == npos ? npos : entry.lastComma - start);
    if (name.empty()) continue;
    const uint32_t hash = hashName(name);
    channelIndex_.prefetch(hash);
    std::string_view group = undefinedGroup_;
    if (entry.groupTitle != npos) {
      group = line.substr(entry.groupTitle - start + kGroupTitle.size());
      group = group.substr(0, group.find('"'));
    } else if (!options.group.empty()) {
      group = options.group;
    }
    std::string_view userAgent = options.userAgent;
    std::string_view referer = options.referer;
    if (entry.mayNameHeaders) {
      if (userAgent.empty())
        userAgent = attributeValue(line, {"http-user-agent=\"", "user-agent=\""});
      if (referer.empty()) {
        referer = attributeValue(line, {"http-referrer=\"", "referrer=\"", "http-referer=\""});
      }
    }
    const bool addsHeaders = (!userAgent.empty() || !referer.empty()) && address.find('|') == npos;
    if (addsHeaders || (addressLine.hasEscapable && needsStoredEscape(address))) {
      // The address is stored in a form that the text does not hold: with a
      // header suffix, or with its commas escaped. It is recorded at once,
      // after the entries read before it.
      while (recorded < read) recordPending();
      const std::string_view stored =
          addsHeaders ? storedAddress(address, userAgent, referer) : storedAddress(address, {}, {});
      if (!stored.empty()) record(name, hash, group, stored, true);
      continue;
    }
    if (read - recorded == kDelay) recordPending();
    pending[read % kDelay] = Entry{name, hash, group, address, addressLine.hasEscapable};
    ++read;
  }
}

std::vector<PlaylistParser::ChannelTags> PlaylistParser::channelTags() const {
  std::vector<ChannelTags> tags;
  if (!m3u_) return tags;
  for (uint32_t c = 0; c < channels_.size(); ++c) {
    // A channel's name is a slice of its first "#EXTINF" line, after the
    // attributes; the line starts after the "\n" before it.
    const size_t nameAt = channels_[c].nameOffset;
    const void* newline = nameAt > 0 ? memrchr(text_.data(), '\n', nameAt) : nullptr;
    const size_t lineStart =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - text_.data()) + 1 : 0;
    const std::string_view line = text_.substr(lineStart, nameAt - lineStart);
    ChannelTags entry{channelName(c), attributeValue(line, {"tvg-id=\""}),
                      attributeValue(line, {"tvg-name=\""}), attributeValue(line, {"tvg-logo=\""}),
                      attributeValue(line, {"tvg-shift=\""})};
    if (!entry.tvgId.empty() || !entry.tvgName.empty() || !entry.tvgLogo.empty() ||
        !entry.tvgShift.empty()) {
      tags.push_back(entry);
    }
  }
  return tags;
}

std::vector<std::string_view> PlaylistParser::guideAddresses() const {
  std::vector<std::string_view> addresses;
  if (!m3u_ || !startsWithIgnoringCase(text_, "#extm3u")) return addresses;
  const std::string_view header = withoutCarriageReturn(text_.substr(0, text_.find('\n')));
  for (const std::string_view name : {"url-tvg=\"", "x-tvg-url=\"", "tvg-url=\""}) {
    std::string_view list = attributeValue(header, {name});
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const std::string_view address = trimmed(list.substr(0, comma));
      if (!address.empty()) addresses.push_back(address);
      list = comma == npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  return addresses;
}

std::string_view PlaylistParser::guideShift() const {
  if (!m3u_ || !startsWithIgnoringCase(text_, "#extm3u")) return {};
  const std::string_view header = withoutCarriageReturn(text_.substr(0, text_.find('\n')));
  return attributeValue(header, {"tvg-shift=\""});
}

void PlaylistParser::parseTextForm() {
  const std::string_view text = text_;
  // Set by a "Name,#genre#" heading line for the two-field lines below it.
  std::string_view heading = undefinedGroup_;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = findByte(text, start, '\n');
    if (end == npos) end = text.size();
    const std::string_view line = withoutCarriageReturn(text.substr(start, end - start));
    start = end + 1;
    const size_t first = line.find(',');
    if (first == npos) continue;
    const size_t second = line.find(',', first + 1);
    std::string_view group = heading;
    std::string_view address;
    if (second == npos) {
      address = line.substr(first + 1);
      if (address.find(kSchemeMark) == npos && trimmed(address) == kGenreMark) {
        const std::string_view title = trimmed(line.substr(0, first));
        heading = title.empty() ? std::string_view(undefinedGroup_) : title;
        continue;
      }
    } else {
      if (line.find(',', second + 1) != npos) continue;
      group = line.substr(first + 1, second - first - 1);
      address = line.substr(second + 1);
    }
    const std::string_view name = line.substr(0, first);
    if (name.empty() || address.find(kSchemeMark) == npos) continue;
    const uint32_t hash = hashName(name);
    // "a#http://b": each '#' before a scheme starts another address of the
    // channel; any other '#' is part of its address.
    size_t pieceStart = 0;
    for (size_t at = findByte(address, 0, '#'); at != npos; at = findByte(address, at + 1, '#')) {
      if (!startsAddress(address, at)) continue;
      recordPiece(name, hash, group, address.substr(pieceStart, at - pieceStart));
      pieceStart = at + 1;
    }
    recordPiece(name, hash, group, address.substr(pieceStart));
  }
}

void PlaylistParser::recordPiece(std::string_view name, uint32_t hash, std::string_view group,
                                 std::string_view address) {
  if (address.find(kSchemeMark) == npos) return;
  if (!containsEscapable(address)) {
    record(name, hash, group, address, false);
    return;
  }
  if (!needsStoredEscape(address)) {
    record(name, hash, group, address, true);
    return;
  }
  const std::string_view stored = storedAddress(address, {}, {});
  if (!stored.empty()) record(name, hash, group, stored, true);
}

std::string_view PlaylistParser::storedAddress(std::string_view address, std::string_view userAgent,
                                               std::string_view referer) {
  QByteArray suffix;
  auto add = [&suffix](const char* name, std::string_view value) {
    if (value.empty()) return;
    suffix.append(suffix.isEmpty() ? '|' : '&').append(name).append('=');
    appendPercentEncoded(suffix,
                         QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
  };
  add("User-Agent", userAgent);
  add("Referer", referer);
  // Offsets of both texts share 32 bits; a text that leaves no room keeps
  // its plain address when that can be stored as it is, and loses it when
  // its commas would split it.
  const bool escape = needsStoredEscape(address);
  const size_t size = address.size() * (escape ? 2 : 1) + static_cast<size_t>(suffix.size());
  if (text_.size() + suffixes_.size() + size >= UINT32_MAX) {
    return escape ? std::string_view() : address;
  }
  const size_t at = suffixes_.size();
  if (escape) {
    appendStoredAddress(suffixes_, address);
  } else {
    suffixes_.append(address);
  }
  suffixes_.append(suffix.constData(), static_cast<size_t>(suffix.size()));
  return std::string_view(suffixes_).substr(at);
}

uint32_t PlaylistParser::groupIndex(std::string_view name) {
  // Entries of one group usually follow each other.
  if (lastGroup_ != UINT32_MAX && groups_[lastGroup_].name == name) return lastGroup_;
  const uint32_t hash = hashName(name);
  auto nameOf = [this](uint32_t i) { return groups_[i].name; };
  Slot* slot = &groupIndex_.find(name, hash, nameOf);
  if (slot->indexPlusOne == 0) {
    if (groupIndex_.full()) {
      groupIndex_.grow();
      slot = &groupIndex_.find(name, hash, nameOf);
    }
    groups_.push_back(GroupEntry{name, 0, 0, 0});
    *slot = Slot{hash, static_cast<uint32_t>(groups_.size())};
    groupIndex_.noteInserted();
  }
  lastGroup_ = slot->indexPlusOne - 1;
  return lastGroup_;
}

void PlaylistParser::record(std::string_view name, uint32_t hash, std::string_view group,
                            std::string_view address, bool addressMayNeedEscape) {
  const auto addressIndex = static_cast<uint32_t>(addresses_.size());
  addresses_.push_back(
      AddressEntry{addressOffsetOf(address), static_cast<uint32_t>(address.size()), UINT32_MAX});
  const size_t addressLength = addressMayNeedEscape ? escapedLength(address) : address.size();
  const uint32_t addressEscape = addressLength != address.size() ? kNeedsEscape : 0;
  const uint32_t groupAt = groupIndex(group);
  auto nameOf = [this](uint32_t i) { return channelName(i); };
  Slot* slot = &channelIndex_.find(name, hash, nameOf);
  if (slot->indexPlusOne != 0) {
    ChannelEntry& channel = channels_[slot->indexPlusOne - 1];
    addresses_[channel.lastAddress].next = addressIndex;
    channel.lastAddress = addressIndex;
    const size_t urls = (channel.urlsLength & ~kNeedsEscape) + 1 + addressLength;
    if (urls >= kNeedsEscape) lengthsKnown_ = false;
    channel.urlsLength = static_cast<uint32_t>(urls & ~kNeedsEscape) |
                         (channel.urlsLength & kNeedsEscape) | addressEscape;
    groups_[channel.group].valueBytes += 1 + addressLength;
    return;
  }
  if (channelIndex_.full()) {
    channelIndex_.grow();
    slot = &channelIndex_.find(name, hash, nameOf);
  }
  const size_t nameLength = containsEscapable(name) ? escapedLength(name) : name.size();
  if (addressLength >= kNeedsEscape) lengthsKnown_ = false;
  const uint32_t escape = addressEscape | (nameLength != name.size() ? kNeedsEscape : 0);
  const auto channelAt = static_cast<uint32_t>(channels_.size());
  channels_.push_back(ChannelEntry{offsetOf(name), static_cast<uint32_t>(name.size()), groupAt,
                                   addressIndex, addressIndex,
                                   static_cast<uint32_t>(addressLength & ~kNeedsEscape) | escape});
  *slot = Slot{hash, channelAt + 1};
  channelIndex_.noteInserted();
  GroupEntry& entryGroup = groups_[groupAt];
  ++entryGroup.channelCount;
  entryGroup.valueBytes += nameLength + addressLength;
}

void PlaylistParser::orderByGroup() const {
  if (byGroupReady_) return;
  byGroupReady_ = true;
  std::vector<uint32_t> next(groups_.size());
  uint32_t start = 0;
  for (size_t g = 0; g < groups_.size(); ++g) {
    groups_[g].firstInOrder = start;
    next[g] = start;
    start += groups_[g].channelCount;
  }
  byGroup_.resize(channels_.size());
  for (uint32_t c = 0; c < channels_.size(); ++c) byGroup_[next[channels_[c].group]++] = c;
}

// ---- Output ---------------------------------------------------------------

void PlaylistParser::writeGroupsJson(const std::function<void(std::string_view)>& sink,
                                     size_t chunkBytes) const {
  writeJson(chunk_, chunkBytes, &sink);
}

void PlaylistParser::writeGroupsJson(std::string& out) const {
  // The JSON is rarely larger than the text it came from; sizing for that
  // avoids copying it while it grows. out is not cleared first: what it holds
  // is overwritten, and clearing would only make resize() zero it again.
  if (!lengthsKnown_) {
    out.reserve(text_.size() + text_.size() / 4 + 64);
    adviseHugePages(out.data(), out.capacity());
    writeJson(out, 0, nullptr);
    return;
  }
  writeJsonInPlace(out);
}

// Every group's place in the output is known from the lengths noted while
// parsing, so one walk over the channels in the order of creation writes
// each channel straight into its group's place. That walk reads the text
// front to back, where walking group by group would jump all over it and
// wait for memory at nearly every channel.
void PlaylistParser::writeJsonInPlace(std::string& out) const {
  constexpr std::string_view kGroupHead = "{\"name\":\"";
  constexpr std::string_view kGroupChannels = "\",\"channels\":[";
  constexpr std::string_view kGroupTail = "]}";
  constexpr std::string_view kChannelHead = "{\"name\":\"";
  constexpr std::string_view kChannelGroup = "\",\"group\":\"";
  constexpr std::string_view kChannelUrls = "\",\"urls\":\"";
  constexpr std::string_view kChannelTail = "\"}";
  constexpr size_t kChannelFixed =
      kChannelHead.size() + kChannelGroup.size() + kChannelUrls.size() + kChannelTail.size();

  groupNamesJson_.clear();
  cursors_.resize(groups_.size());
  size_t total = 1;  // "["
  for (size_t g = 0; g < groups_.size(); ++g) {
    const GroupEntry& group = groups_[g];
    GroupCursor& cursor = cursors_[g];
    cursor.nameAt = groupNamesJson_.size();
    groupNamesJson_.resize(cursor.nameAt + escapedLength(group.name));
    writeEscaped(groupNamesJson_.data() + cursor.nameAt, group.name);
    cursor.nameLength = groupNamesJson_.size() - cursor.nameAt;
    total += (g == 0 ? 0 : 1) + kGroupHead.size() + cursor.nameLength + kGroupChannels.size();
    cursor.firstChannel = cursor.next = total;
    total += group.channelCount * (kChannelFixed + cursor.nameLength) + group.valueBytes +
             (group.channelCount == 0 ? 0 : group.channelCount - 1) + kGroupTail.size();
  }
  total += 1;  // "]"
  // What out held is written over; growing it zeroes only the new part.
  if (out.capacity() < total) out.reserve(total);
  adviseHugePages(out.data(), out.capacity(), total);
  out.resize(total);
  char* const base = out.data();
  base[0] = '[';
  for (size_t g = 0; g < groups_.size(); ++g) {
    const GroupCursor& cursor = cursors_[g];
    const std::string_view name(groupNamesJson_.data() + cursor.nameAt, cursor.nameLength);
    char* p = base + cursor.firstChannel - kGroupChannels.size() - name.size() - kGroupHead.size();
    if (g != 0) p[-1] = ',';
    p = writeRaw(writeRaw(writeRaw(p, kGroupHead), name), kGroupChannels);
    const GroupEntry& group = groups_[g];
    p += group.channelCount * (kChannelFixed + name.size()) + group.valueBytes +
         (group.channelCount == 0 ? 0 : group.channelCount - 1);
    writeRaw(p, kGroupTail);
  }
  base[total - 1] = ']';

  const char* const text = text_.data();
  // A channel's later addresses lie further on in the text, out of the way
  // of the walk; they are fetched a few channels ahead.
  constexpr size_t kAhead = 8;
  const size_t count = channels_.size();
  for (size_t c = 0; c < count; ++c) {
    if (c + kAhead < count) {
      const ChannelEntry& soon = channels_[c + kAhead];
      if (soon.firstAddress != soon.lastAddress) {
        __builtin_prefetch(addressAt(addresses_[soon.firstAddress].next).data());
      }
    }
    const ChannelEntry& channel = channels_[c];
    GroupCursor& cursor = cursors_[channel.group];
    char* p = base + cursor.next;
    if (cursor.next != cursor.firstChannel) *p++ = ',';
    const std::string_view groupName(groupNamesJson_.data() + cursor.nameAt, cursor.nameLength);
    const std::string_view name(text + channel.nameOffset, channel.nameLength);
    const bool escape = (channel.urlsLength & kNeedsEscape) != 0;
    p = writeRaw(p, kChannelHead);
    p = escape ? writeEscaped(p, name) : writeRaw(p, name);
    p = writeRaw(writeRaw(writeRaw(p, kChannelGroup), groupName), kChannelUrls);
    for (uint32_t a = channel.firstAddress; a != UINT32_MAX; a = addresses_[a].next) {
      if (a != channel.firstAddress) *p++ = ',';
      const std::string_view address = addressAt(a);
      p = escape ? writeEscaped(p, address) : writeRaw(p, address);
    }
    p = writeRaw(p, kChannelTail);
    cursor.next = static_cast<size_t>(p - base);
  }
}

void PlaylistParser::writeJson(std::string& buffer, size_t chunkBytes,
                               const std::function<void(std::string_view)>* sink) const {
  orderByGroup();
  JsonOut out(buffer, chunkBytes, sink);
  // Channels of a group lie all over the text; reading a few channels ahead
  // overlaps those memory fetches instead of waiting for each in turn.
  constexpr size_t kAhead = 8;
  const size_t total = byGroup_.size();
  auto readAhead = [this, total](size_t i) {
    if (i + 2 * kAhead < total) __builtin_prefetch(&channels_[byGroup_[i + 2 * kAhead]]);
    if (i + kAhead < total) {
      const ChannelEntry& soon = channels_[byGroup_[i + kAhead]];
      __builtin_prefetch(text_.data() + soon.nameOffset);
      __builtin_prefetch(&addresses_[soon.firstAddress]);
    }
    if (i + kAhead / 2 < total) {
      const ChannelEntry& sooner = channels_[byGroup_[i + kAhead / 2]];
      __builtin_prefetch(addressAt(sooner.firstAddress).data());
    }
  };
  out.literal("[");
  for (size_t g = 0; g < groups_.size(); ++g) {
    const GroupEntry& group = groups_[g];
    out.literal(g == 0 ? "{\"name\":\"" : ",{\"name\":\"");
    out.escaped(group.name);
    out.literal("\",\"channels\":[");
    const size_t end = group.firstInOrder + group.channelCount;
    for (size_t i = group.firstInOrder; i < end; ++i) {
      readAhead(i);
      const uint32_t c = byGroup_[i];
      const ChannelEntry& channel = channels_[c];
      out.literal(i == group.firstInOrder ? "{\"name\":\"" : ",{\"name\":\"");
      out.escaped(channelName(c));
      out.literal("\",\"group\":\"");
      out.escaped(groups_[channel.group].name);
      out.literal("\",\"urls\":\"");
      for (uint32_t a = channel.firstAddress; a != UINT32_MAX; a = addresses_[a].next) {
        if (a != channel.firstAddress) out.literal(",");
        out.escaped(addressAt(a));
      }
      out.literal("\"}");
    }
    out.literal("]}");
  }
  out.literal("]");
  out.finish();
}

QList<ChannelList> PlaylistParser::channelLists() const {
  orderByGroup();
  auto toQString = [](std::string_view s) { return textFromUtf8(s); };
  QList<ChannelList> lists;
  lists.reserve(static_cast<qsizetype>(groups_.size()));
  std::vector<QString> groupNames;
  groupNames.reserve(groups_.size());
  for (const GroupEntry& group : groups_) groupNames.push_back(toQString(group.name));
  std::string joined;
  for (size_t g = 0; g < groups_.size(); ++g) {
    ChannelList list;
    list.name = groupNames[g];
    const size_t end = groups_[g].firstInOrder + groups_[g].channelCount;
    for (size_t i = groups_[g].firstInOrder; i < end; ++i) {
      const uint32_t c = byGroup_[i];
      const ChannelEntry& entry = channels_[c];
      joined.clear();
      for (uint32_t a = entry.firstAddress; a != UINT32_MAX; a = addresses_[a].next) {
        if (a != entry.firstAddress) joined.push_back(',');
        joined.append(addressAt(a));
      }
      // Read back, a joined address list splits at every comma, also at one
      // that was inside an address; the records follow the stored form.
      Channel channel;
      channel.name = toQString(channelName(c));
      channel.group = groupNames[entry.group];
      channel.urls = splitUrls(toQString(joined));
      if (!channel.urls.isEmpty()) list.channels.push_back(std::move(channel));
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

bool normaliseUtf8(std::string_view text, std::string& out) {
  if (crypto::isValidUtf8(text)) return false;
  // Chinese text lists are often saved in GBK or GB2312, which GB18030
  // contains. Read as UTF-8 their names would all become U+FFFD and names
  // of equal length would merge into one channel.
  if (decodeGb18030(text, out)) return true;
  out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  return true;
}

bool decodeGb18030(std::string_view text, std::string& out) {
  QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
  if (!gb18030.isValid()) return false;
  const QString decoded =
      gb18030.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (gb18030.hasError()) return false;
  out = decoded.toStdString();
  return true;
}

}  // namespace velmaro
