// The parser's output: the groups JSON, in one piece or in chunks.
#include <algorithm>
#include <cstring>

#include "model/channel.h"
#include "model/huge_pages.h"
#include "model/playlist_parser.h"
#include "model/playlist_parser_scan.h"

namespace velmaro {

using namespace playlist_scan;

namespace {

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
  // A small playlist's JSON needs no chunk-sized buffer: zeroing a megabyte of
  // fresh pages would cost a short command several milliseconds.
  const size_t expected = text_.size() + text_.size() / 4 + suffixes_.size() + 4096;
  JsonOut out(buffer, chunkBytes == 0 ? 0 : std::min(chunkBytes, expected), sink);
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

}  // namespace velmaro
