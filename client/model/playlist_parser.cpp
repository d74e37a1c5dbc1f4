#include "model/playlist_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "model/channel.h"
#include "model/huge_pages.h"
#include "model/percent_encoding.h"
#include "model/playlist_parser_scan.h"

namespace velmaro {

using namespace playlist_scan;

namespace {

PlaylistParser::ArchiveTags archiveTags(std::string_view line) {
  return {attributeValue(line, {"catchup=\"", "catchup-type=\""}),
          attributeValue(line, {"catchup-source=\""}), attributeValue(line, {"catchup-days=\""}),
          attributeValue(line, {"catchup-correction=\""}),
          attributeValue(line, {"timeshift=\"", "tvg-rec=\""})};
}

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
  deciphered_.clear();
  // Without a cipher an enciphered block reads as nothing.
  if (decipher_ != nullptr)
    (this->*decipher_)(text.substr(start, end == npos ? npos : end - start));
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
    ChannelTags entry{channelName(c),
                      attributeValue(line, {"tvg-id=\""}),
                      attributeValue(line, {"tvg-name=\""}),
                      attributeValue(line, {"tvg-logo=\""}),
                      attributeValue(line, {"tvg-shift=\""}),
                      archiveTags(line)};
    if (!entry.tvgId.empty() || !entry.tvgName.empty() || !entry.tvgLogo.empty() ||
        !entry.tvgShift.empty() || !entry.archive.empty()) {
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

PlaylistParser::ArchiveTags PlaylistParser::headerArchiveTags() const {
  if (!m3u_ || !startsWithIgnoringCase(text_, "#extm3u")) return {};
  return archiveTags(withoutCarriageReturn(text_.substr(0, text_.find('\n'))));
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
  std::string suffix;
  auto add = [&suffix](const char* name, std::string_view value) {
    if (value.empty()) return;
    suffix.push_back(suffix.empty() ? '|' : '&');
    suffix.append(name).push_back('=');
    appendPercentEncodedTo(suffix, value);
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
  suffixes_.append(suffix);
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

}  // namespace velmaro
