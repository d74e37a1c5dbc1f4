#pragma once

#include <QList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/channel.h"
#include "velmaro/cipher.h"

namespace velmaro {

// Turns a playlist text (M3U, comma-separated text, or either of them
// enciphered behind "#xm3ux#,") into channel groups and writes the groups
// JSON. One object can parse many texts; its tables and buffers keep their
// capacity, which matters at a million entries where touching fresh memory
// costs more than the parsing itself.
//
// Entries refer to the parsed text by offset instead of copying it, so the
// text passed to parse() must stay alive and unchanged until the next parse().
class PlaylistParser {
 public:
  // cipher deciphers an enciphered playlist.
  explicit PlaylistParser(Cipher cipher)
      : cipher_(std::move(cipher)), decipher_(&PlaylistParser::decipher) {}
  // A parser that reads an enciphered block as empty, and so needs no
  // cipher: for a program that must not load OpenSSL. wasEnciphered() tells
  // such a text apart.
  struct WithoutCipher {};
  explicit PlaylistParser(WithoutCipher) {}

  enum class Status {
    Groups,  // at least one group
    Empty,   // nothing usable, including an enciphered block that does not decipher
    Failed,  // an "#EXTINF" line with no line after it, or a text too large to index
  };

  static constexpr std::string_view kEncipheredMarker = "#xm3ux#,";

  // text must be valid UTF-8 (see normaliseUtf8). undefinedGroup names the
  // group of entries that carry none.
  Status parse(std::string_view text, std::string_view undefinedGroup);

  // The text a parse would take its entries from, without parsing it: the
  // deciphered text of an enciphered playlist, without a byte-order mark. It
  // lives until the next call of this or parse().
  std::string_view plainText(std::string_view text);

  // The text the entries came from: the deciphered text for an enciphered
  // playlist, else the text given to parse(), without a byte-order mark.
  std::string_view parsedText() const { return text_; }
  bool wasEnciphered() const { return enciphered_; }

  size_t groupCount() const { return groups_.size(); }
  size_t channelCount() const { return channels_.size(); }
  size_t addressCount() const { return addresses_.size(); }

  // The groups JSON, compact, keys in the order name, channels / name, group, urls.
  void writeGroupsJson(std::string& out) const;
  // The same JSON handed out in pieces of about chunkBytes, through a buffer
  // that is reused between pieces; for writing straight to a file.
  void writeGroupsJson(const std::function<void(std::string_view)>& sink,
                       size_t chunkBytes = size_t{1} << 20) const;

  // The groups as records, equal to reading the groups JSON back.
  QList<ChannelList> channelLists() const;

  // How a provider's archive is reached: catchup= (or catchup-type=),
  // catchup-source=, catchup-days=, catchup-correction=, and the older
  // timeshift= or tvg-rec= that give only the days.
  struct ArchiveTags {
    std::string_view kind;
    std::string_view source;
    std::string_view days;
    std::string_view correction;
    std::string_view legacyDays;
    bool empty() const {
      return kind.empty() && source.empty() && days.empty() && correction.empty() &&
             legacyDays.empty();
    }
  };
  // What a channel's first "#EXTINF" line says about it for a programme
  // guide; views into the parsed text, empty when the line has no such value.
  struct ChannelTags {
    std::string_view name;  // the channel's own name, as in the groups
    std::string_view tvgId;
    std::string_view tvgName;
    std::string_view tvgLogo;
    std::string_view tvgShift;  // hours the guide's times are moved by
    ArchiveTags archive = {};
  };
  // One entry per channel that carries at least one tag, in order of
  // creation. Worked out on request from the parsed text, so a parse that
  // nobody asks this of pays nothing for it. A text-form playlist has none.
  std::vector<ChannelTags> channelTags() const;
  // The guide addresses of the "#EXTM3U" header line (url-tvg="...",
  // x-tvg-url="..." and tvg-url="...", each several separated by ","),
  // trimmed, empty ones left out, in that order.
  std::vector<std::string_view> guideAddresses() const;
  // The header's tvg-shift="...": the shift of every channel without one.
  std::string_view guideShift() const;
  // The header's archive attributes: the defaults of every channel.
  ArchiveTags headerArchiveTags() const;

 private:
  struct ChannelEntry {
    uint32_t nameOffset;
    uint32_t nameLength;
    uint32_t group;
    uint32_t firstAddress;
    uint32_t lastAddress;
    // Length of the "urls" value as written, commas and escapes included;
    // kNeedsEscape marks a channel whose name or an address needs escapes.
    uint32_t urlsLength;
  };
  static constexpr uint32_t kNeedsEscape = uint32_t{1} << 31;
  struct AddressEntry {
    uint32_t offset;
    uint32_t length;
    uint32_t next;
  };
  struct GroupEntry {
    std::string_view name;
    uint32_t channelCount;
    mutable uint32_t firstInOrder;  // where its channels start in byGroup_
    // Its channels' names and "urls" values as written, escapes included.
    uint64_t valueBytes;
  };
  // Open addressing: the full hash beside the entry's index + 1 (0 = free).
  struct Slot {
    uint32_t hash;
    uint32_t indexPlusOne;
  };
  class Index {
   public:
    void reset(size_t expected);
    // The slot for key; a free slot when the key is new.
    template <class NameOf>
    Slot& find(std::string_view key, uint32_t hash, const NameOf& nameOf);
    void noteInserted();
    void prefetch(uint32_t hash) const;
    void grow();
    bool full() const { return (count_ + 1) * 10 > slots_.size() * 7; }

   private:
    static std::vector<Slot> freeSlots(size_t count);

    std::vector<Slot> slots_;
    size_t count_ = 0;
  };

  void reset();
  void decipher(std::string_view base64);
  // Deciphers the block after the marker at marker.
  std::string_view decipherAt(std::string_view text, size_t marker);
  void orderByGroup() const;
  void writeJson(std::string& buffer, size_t chunkBytes,
                 const std::function<void(std::string_view)>* sink) const;
  void writeJsonInPlace(std::string& out) const;
  enum class M3uEnd { Done, Failed, Enciphered };
  // lookForMarker: the text may still turn out to be enciphered; the search
  // for the marker then ends the parse with Enciphered and markerAt_ set.
  M3uEnd parseM3u(bool lookForMarker);
  void prepareTables(std::string_view text);
  Status finish(M3uEnd end);
  void parseTextForm();
  void recordPiece(std::string_view name, uint32_t hash, std::string_view group,
                   std::string_view address);
  // address in its stored form (appendStoredAddress), with the
  // "|User-Agent=...&Referer=..." suffix that tells the player which headers
  // to send when either is given, kept in suffixes_. Empty when it does not fit.
  std::string_view storedAddress(std::string_view address, std::string_view userAgent,
                                 std::string_view referer);
  void record(std::string_view name, uint32_t hash, std::string_view group,
              std::string_view address, bool addressMayNeedEscape);
  uint32_t groupIndex(std::string_view name);
  std::string_view slice(uint32_t offset, uint32_t length) const {
    return text_.substr(offset, length);
  }
  std::string_view channelName(uint32_t channel) const {
    return slice(channels_[channel].nameOffset, channels_[channel].nameLength);
  }
  uint32_t offsetOf(std::string_view part) const {
    return static_cast<uint32_t>(part.data() - text_.data());
  }
  // Addresses count their offsets past the end of the text into suffixes_.
  uint32_t addressOffsetOf(std::string_view address) const {
    const char* const own = suffixes_.data();
    if (address.data() >= own && address.data() < own + suffixes_.size()) {
      return static_cast<uint32_t>(text_.size() + static_cast<size_t>(address.data() - own));
    }
    return offsetOf(address);
  }
  std::string_view addressAt(uint32_t a) const {
    const AddressEntry& entry = addresses_[a];
    if (entry.offset < text_.size()) return slice(entry.offset, entry.length);
    return std::string_view(suffixes_).substr(entry.offset - text_.size(), entry.length);
  }

  std::optional<Cipher> cipher_;
  // decipher() when there is a cipher. Reached through this pointer, which
  // only the cipher's constructor takes, so that a program built on the
  // WithoutCipher one links no OpenSSL.
  void (PlaylistParser::*decipher_)(std::string_view base64) = nullptr;
  std::string_view text_;
  std::string cipherBytes_;
  std::string deciphered_;
  std::string compact_;  // the Base64 block without its white space
  // Addresses given a header suffix, which the text does not hold.
  std::string suffixes_;
  std::string undefinedGroup_;
  bool enciphered_ = false;
  bool m3u_ = false;
  size_t markerAt_ = 0;
  std::vector<ChannelEntry> channels_;
  std::vector<AddressEntry> addresses_;
  std::vector<GroupEntry> groups_;
  Index channelIndex_;
  Index groupIndex_;
  uint32_t lastGroup_ = UINT32_MAX;
  // False when a channel's "urls" value would be too long for urlsLength;
  // output then takes the path that measures nothing in advance.
  bool lengthsKnown_ = true;
  // Channel numbers sorted by group, keeping the order of creation inside a
  // group, made when output in pieces or the records ask for them.
  mutable std::vector<uint32_t> byGroup_;
  mutable bool byGroupReady_ = false;
  mutable std::string chunk_;
  // Output in one piece: each group's escaped name and where its next
  // channel goes.
  mutable std::string groupNamesJson_;
  struct GroupCursor {
    size_t nameAt;
    size_t nameLength;
    size_t next;
    size_t firstChannel;
  };
  mutable std::vector<GroupCursor> cursors_;
};

// Text as it arrives from a file or a download, as UTF-8: a valid text is
// used as it is (returns false, out untouched); otherwise out receives the
// text read as GB18030 when it is valid GB18030, else the text with every
// invalid sequence replaced by U+FFFD, as Qt decodes it.
bool normaliseUtf8(std::string_view text, std::string& out);

// out receives text read as GB18030, as UTF-8; false (out untouched) when
// text is not valid GB18030.
bool decodeGb18030(std::string_view text, std::string& out);

}  // namespace velmaro
