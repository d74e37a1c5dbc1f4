/*
 * Turns playlist text into the groups JSON string. It strips a BOM, deciphers a marked block, then
 * reads either M3U entries around "#EXTINF" lines or comma-separated text lines. It merges
 * channels by name and writes groups in the order they first appear. The helpers above it each
 * hold one shared rule: escaping, trimming, attribute lookup, address splitting or storage.
 */
#pragma once
// The playlist rules written as plainly as possible: whole lines, std::string
// copies, ordered lookups, Qt's own trimming. Slow, but easy to check against
// the rules by reading, so the fast parser can be checked against it byte by
// byte.
#include <QString>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/groups_json.h"
#include "model/stream_address.h"
#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace velmaro::fuzz {

// Values enciphered as a player of this build stores them.
inline const velmaro::Cipher kBuildCipher{velmaro::Settings::fromBuild()};

inline std::string referenceEscaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

inline std::string referenceTrimmed(std::string_view s) {
  // Goes through QString so Qt's whitespace rule applies, which removes more than ASCII spaces at
  // each end.
  return textFromUtf8(s).trimmed().toStdString();
}

inline std::string referenceLowered(std::string s) {
  // Lowers byte by byte, so a multi-byte UTF-8 character is never case-folded as a whole.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value after prefix (any case), or nullopt.
inline std::optional<std::string> referenceAfter(const std::string& line, std::string_view prefix) {
  // The prefix must be given in lower case; a line shorter than the prefix gives a shorter slice
  // and so no match.
  if (referenceLowered(line.substr(0, prefix.size())) != prefix) return std::nullopt;
  return line.substr(prefix.size());
}

// The first non-empty value among the attributes names of an "#EXTINF" line.
inline std::string referenceAttribute(const std::string& line,
                                      std::initializer_list<std::string_view> names) {
  // Matching uses the lowered copy, but the value is cut from the original line and keeps its
  // case.
  const std::string lower = referenceLowered(line);
  for (const std::string_view name : names) {
    const std::string needle = std::string(name) + "=\"";
    for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) {
      // An attribute counts only at the start or after a space, tab or comma. So "tvg-user-agent="
      // is passed over when looking for "user-agent", and a later " user-agent=" is still found.
      if (at != 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != ',') continue;
      const std::string rest = line.substr(at + needle.size());
      // The value runs to the next quote, or to the line's end when there is none, and is trimmed.
      const std::string value = referenceTrimmed(rest.substr(0, rest.find('"')));
      if (!value.empty()) return value;
      // Only the first qualifying occurrence of a name is tried; if it is empty, the search moves
      // to the next name.
      break;
    }
  }
  return {};
}

inline std::string referencePercentEncoded(const std::string& value) {
  QByteArray out;
  appendPercentEncoded(out, QByteArray::fromStdString(value));
  return out.toStdString();
}

// Whether "#" at at starts another address: a scheme and "://" follow it.
inline bool referenceStartsAddress(const std::string& field, size_t at) {
  size_t i = at + 1;
  if (i >= field.size() || !std::isalpha(static_cast<unsigned char>(field[i]))) return false;
  while (++i < field.size() && (std::isalnum(static_cast<unsigned char>(field[i])) ||
                                field[i] == '+' || field[i] == '-' || field[i] == '.')) {
  }
  return field.compare(i, 3, "://") == 0;
}

// An address as the stored join of addresses holds it: "," and "\\" escaped
// with a "\\".
inline std::string referenceStored(const std::string& address) {
  std::string out;
  for (const char c : address) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The url and "$Label" of an address without its "|" suffix: the label
// follows the last "$" after the start of the path or query and holds no "/".
inline std::pair<QString, QString> referenceLabel(const QString& url) {
  const qsizetype scheme = url.indexOf(QStringLiteral("://"));
  const qsizetype dollar = url.lastIndexOf(u'$');
  if (scheme < 0 || dollar < 0) return {url, QString()};
  qsizetype path = url.indexOf(u'/', scheme + 3);
  const qsizetype query = url.indexOf(u'?', scheme + 3);
  // The earlier of the first "/" or "?" after the scheme marks where a label may start; with
  // neither, there is no label.
  if (path < 0 || (query >= 0 && query < path)) path = query;
  if (path < 0 || dollar < path || url.sliced(dollar).contains(u'/')) return {url, QString()};
  return {url.first(dollar), url.sliced(dollar + 1).trimmed()};
}

// The groups JSON of text, or nullopt when the run fails.
inline std::optional<std::string> referenceGroupsJson(std::string_view text,
                                                      std::string_view undefinedGroup) {
  constexpr std::string_view kMarker = "#xm3ux#,";
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::string deciphered;
  // Only the text from the first marker up to the next marker, or the end, is deciphered, and the
  // result replaces the whole input, so anything before the marker is dropped.
  if (const size_t marker = text.find(kMarker); marker != std::string_view::npos) {
    const size_t start = marker + kMarker.size();
    const size_t end = text.find(kMarker, start);
    std::string block;
    for (const char c :
         text.substr(start, end == std::string_view::npos ? text.npos : end - start)) {
      // ASCII space and the bytes tab through carriage return are removed before deciphering.
      if (c != ' ' && (c < '\t' || c > '\r')) block += c;
    }
    deciphered = kBuildCipher.decode(block);
    text = deciphered;
    // A BOM is stripped again because the deciphered text may begin with one.
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  }
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    // A text ending in "\n" yields a final empty line, and each "\r" stays until withoutCr removes
    // it.
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto withoutCr = [](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };

  struct Channel {
    std::string name, group, urls;
  };
  std::vector<Channel> channels;
  // Channels merge by name alone: a later entry with the same name appends its address after a
  // comma and keeps the first entry's group.
  std::map<std::string, size_t> channelByName;
  std::vector<std::string> groupOrder;
  // groupOrder keeps groups in the order an address first names them, which is the order the JSON
  // lists them.
  std::map<std::string, bool> groupSeen;
  auto record = [&](const std::string& name, const std::string& group,
                    const std::string& plainAddress) {
    const std::string address = referenceStored(plainAddress);
    if (auto it = channelByName.find(name); it != channelByName.end()) {
      channels[it->second].urls += "," + address;
    } else {
      channelByName[name] = channels.size();
      channels.push_back({name, group, address});
    }
    if (!groupSeen[group]) {
      groupSeen[group] = true;
      groupOrder.push_back(group);
    }
  };

  // The mode is chosen for the whole text. A case-sensitive "#EXTINF" anywhere means M3U;
  // otherwise every line is read as comma-separated fields.
  if (text.find("#EXTINF") != std::string_view::npos) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("#EXTINF") == std::string::npos) continue;
      // An "#EXTINF" on the very last line fails the whole run rather than skipping the entry.
      if (i + 1 == lines.size()) return std::nullopt;
      size_t a = i + 1;
      std::string userAgent, referer, extGroup;
      for (; a < lines.size() && lines[a].find("#EXTINF") == std::string::npos; ++a) {
        const std::string option = referenceTrimmed(withoutCr(lines[a]));
        if (option.empty()) continue;  // blank lines are passed over
        // Blank lines are passed over and lines starting with "#" are read as options. The first
        // other line ends the scan and is taken as the address.
        if (option[0] != '#') break;
        auto take = [](std::optional<std::string> value, std::string& into) {
          // A later option line overrides an earlier one, and both referrer spellings fill the
          // same value.
          if (value && !referenceTrimmed(*value).empty()) into = referenceTrimmed(*value);
        };
        take(referenceAfter(option, "#extgrp:"), extGroup);
        take(referenceAfter(option, "#extvlcopt:http-user-agent="), userAgent);
        take(referenceAfter(option, "#extvlcopt:http-referrer="), referer);
        take(referenceAfter(option, "#extvlcopt:http-referer="), referer);
      }
      // When no address comes before the next "#EXTINF" or the end, only this entry is dropped.
      if (a == lines.size() || lines[a].find("#EXTINF") != std::string::npos) continue;
      const std::string line = withoutCr(lines[i]);
      const size_t comma = line.rfind(',');
      std::string name = comma == std::string::npos ? line : line.substr(comma + 1);
      // For "#EXTINF:-1,Channel One (HD)" the text after the last comma is "Channel One (HD)". It
      // is cut at the first "#", "(" or "[" and trimmed, giving "Channel One".
      for (const char cut : {'#', '(', '['}) name = name.substr(0, name.find(cut));
      name = referenceTrimmed(name);
      std::string group(undefinedGroup);
      constexpr std::string_view kTitle = "group-title=\"";
      // A case-sensitive group-title wins over "#EXTGRP". Its value runs to the next quote and is
      // not trimmed.
      if (const size_t title = line.find(kTitle); title != std::string::npos) {
        group = line.substr(title + kTitle.size());
        group = group.substr(0, group.find('"'));
      } else if (!extGroup.empty()) {
        group = extGroup;
      }
      std::string address = referenceTrimmed(withoutCr(lines[a]));
      // An entry with an empty name or address is skipped without failing the run.
      if (name.empty() || address.empty()) continue;
      // Option lines take precedence; the "#EXTINF" line's own attributes are consulted only when
      // no option gave a value.
      if (userAgent.empty())
        userAgent = referenceAttribute(line, {"http-user-agent", "user-agent"});
      if (referer.empty()) {
        referer = referenceAttribute(line, {"http-referrer", "referrer", "http-referer"});
      }
      // An address that already carries "|" is left as it is. Otherwise the headers are appended
      // as "|User-Agent=…&Referer=…", and substr(1) drops the leading "&".
      if ((!userAgent.empty() || !referer.empty()) && address.find('|') == std::string::npos) {
        std::string suffix;
        if (!userAgent.empty()) suffix += "&User-Agent=" + referencePercentEncoded(userAgent);
        if (!referer.empty()) suffix += "&Referer=" + referencePercentEncoded(referer);
        address += "|" + suffix.substr(1);
      }
      record(name, group, address);
    }
  } else {
    std::string heading(undefinedGroup);
    auto recordPieces = [&](const std::string& name, const std::string& group,
                            const std::string& field) {
      size_t start = 0;
      for (size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '#' || !referenceStartsAddress(field, at)) continue;
        const std::string piece = field.substr(start, at - start);
        // A piece without "://" is dropped rather than recorded.
        if (piece.find("://") != std::string::npos) record(name, group, piece);
        start = at + 1;
      }
      const std::string piece = field.substr(start);
      if (piece.find("://") != std::string::npos) record(name, group, piece);
    };
    for (const std::string& raw : lines) {
      const std::string line = withoutCr(raw);
      std::vector<std::string> fields;
      for (size_t start = 0;;) {
        // Every comma splits a field, so a line with a comma in its address has too many fields
        // and is ignored.
        const size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string::npos ? line.npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // A line such as "News,#genre#" sets the group for the lines after it; an empty heading
      // falls back to undefinedGroup.
      if (fields.size() == 2 && referenceTrimmed(fields[1]) == "#genre#") {
        heading = referenceTrimmed(fields[0]);
        if (heading.empty()) heading = undefinedGroup;
      } else if (fields.size() == 2 && fields[1].find("://") != std::string::npos &&
                 !fields[0].empty()) {
        recordPieces(fields[0], heading, fields[1]);
      } else if (fields.size() == 3 && fields[2].find("://") != std::string::npos &&
                 !fields[0].empty()) {
        recordPieces(fields[0], fields[1], fields[2]);
      }
    }
  }

  std::string json = "[";
  // Each group scans all channels in insertion order, so channels keep their first-seen order
  // within a group; with no groups the result is "[]".
  for (size_t g = 0; g < groupOrder.size(); ++g) {
    if (g != 0) json += ",";
    json += "{\"name\":\"" + referenceEscaped(groupOrder[g]) + "\",\"channels\":[";
    bool first = true;
    for (const Channel& channel : channels) {
      if (channel.group != groupOrder[g]) continue;
      if (!first) json += ",";
      first = false;
      // The key order and the absence of spaces are fixed, since the fuzz target compares this
      // output with the parser's JSON byte for byte.
      json += "{\"name\":\"" + referenceEscaped(channel.name) + "\",\"group\":\"" +
              referenceEscaped(channel.group) + "\",\"urls\":\"" + referenceEscaped(channel.urls) +
              "\"}";
    }
    json += "]}";
  }
  return json + "]";
}

}  // namespace velmaro::fuzz
