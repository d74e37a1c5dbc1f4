/*
 * Drops the addresses isDead names from a playlist text while copying every other byte as written.
 * withoutDeadAddresses parses the whole text once to learn whether it is enciphered: a plain text
 * goes straight to Rewriter::rewrite, while an enciphered one has only the block after the marker
 * replaced. Rewriter cuts the text into lines that keep their line ends and groups them into
 * #EXTINF entries, or into single lines when the text has no #EXTINF at all. Its own parser finds
 * each piece's addresses, and isDead is asked about each.
 */
#include "check/alive_playlist.h"

#include <vector>

#include "model/playlist_parser.h"
#include "velmaro/cipher.h"

namespace velmaro {
namespace {

constexpr std::string_view kExtinf = "#EXTINF";

// The lines of text, each with its line end.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// A line led by '#' that is not itself an #EXTINF line belongs to the entry above; a blank line or
// another #EXTINF ends the scan.
bool isOptionLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#' &&
         line.find(kExtinf) == std::string_view::npos;
}

class Rewriter {
 public:
  Rewriter(const std::function<bool(const std::string&)>& isDead, const Cipher& cipher)
      : isDead_(isDead), parser_(cipher) {}

  std::string rewrite(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text);
    std::string out;
    out.reserve(text.size());
    const bool m3u = text.find(kExtinf) != std::string_view::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!m3u) {
        keepTextLine(lines[i], out);
        continue;
      }
      if (lines[i].find(kExtinf) == std::string_view::npos) {
        out.append(lines[i]);
        continue;
      }
      // An entry: its #EXTINF line, its option lines, then its address line.
      size_t last = i + 1;
      while (last < lines.size() && isOptionLine(lines[last])) ++last;
      // With no address line left, the entry ends at its last option line. Example: "#EXTINF:a",
      // "#EXTVLCOPT:x", "#EXTINF:b" stops the scan at the second #EXTINF, so the first entry is
      // only its first two lines.
      if (last >= lines.size() || lines[last].find(kExtinf) != std::string_view::npos) --last;
      std::string entry;
      for (size_t j = i; j <= last; ++j) entry.append(lines[j]);
      const std::vector<std::string> addresses = addressesOf(entry);
      // An entry whose parse yields no address is kept; it is dropped only when every one of its
      // addresses is dead.
      if (addresses.empty() || !allDead(addresses)) out.append(entry);
      i = last;
    }
    return out;
  }

 private:
  std::vector<std::string> addressesOf(std::string_view piece) {
    std::vector<std::string> addresses;
    if (parser_.parse(piece, "-") != PlaylistParser::Status::Groups) return addresses;
    for (const ChannelList& list : parser_.channelLists()) {
      for (const Channel& channel : list.channels) {
        for (const QString& url : channel.urls) addresses.push_back(url.toStdString());
      }
    }
    return addresses;
  }

  bool allDead(const std::vector<std::string>& addresses) const {
    for (const std::string& address : addresses) {
      if (!isDead_(address)) return false;
    }
    return true;
  }

  // A text line with several addresses keeps the living ones, joined as
  // they were; a line whose addresses cannot all be found in it as written
  // is kept whole rather than guessed at.
  void keepTextLine(std::string_view line, std::string& out) {
    const std::vector<std::string> addresses = addressesOf(line);
    if (addresses.empty() || !allDead(addresses)) {
      std::string kept;
      if (!rejoin(line, addresses, kept)) kept = line;
      out.append(kept);
    }
  }

  bool rejoin(std::string_view line, const std::vector<std::string>& addresses,
              std::string& out) const {
    if (addresses.size() < 2) return false;
    size_t from = line.find(',');
    size_t first = std::string_view::npos;
    std::string joined;
    for (const std::string& address : addresses) {
      const size_t at = line.find(address, from);
      if (at == std::string_view::npos) return false;
      if (first == std::string_view::npos) first = at;
      from = at + address.size();
      if (isDead_(address)) continue;
      if (!joined.empty()) joined.push_back('#');
      joined.append(address);
    }
    out.assign(line.substr(0, first));
    out.append(joined);
    out.append(line.substr(from));
    return true;
  }

  const std::function<bool(const std::string&)>& isDead_;
  PlaylistParser parser_;
};

}  // namespace

std::string withoutDeadAddresses(std::string_view text, const Cipher& cipher,
                                 const std::function<bool(const std::string&)>& isDead) {
  // Parsed once, only to learn whether the text is enciphered and what it holds inside.
  PlaylistParser whole(cipher);
  whole.parse(text, "-");
  Rewriter rewriter(isDead, cipher);
  if (!whole.wasEnciphered()) return rewriter.rewrite(text);
  // The block after the marker is replaced; what surrounds it stays.
  const size_t start =
      text.find(PlaylistParser::kEncipheredMarker) + PlaylistParser::kEncipheredMarker.size();
  size_t end = text.find(PlaylistParser::kEncipheredMarker, start);
  // With no closing marker, the block runs to the last non-blank character, so trailing blank
  // lines and line ends are kept.
  if (end == std::string_view::npos) {
    end = text.find_last_not_of(" \t\r\n");
    end = end == std::string_view::npos || end < start ? text.size() : end + 1;
  }
  std::string out(text.substr(0, start));
  out.append(cipher.encode(rewriter.rewrite(whole.parsedText())));
  out.append(text.substr(end));
  return out;
}

}  // namespace velmaro
