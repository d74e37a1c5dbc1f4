#pragma once
// The playlist rules written as plainly as possible: whole lines, std::string
// copies, ordered lookups, Qt's own trimming. Slow, but easy to check against
// the rules by reading, so the fast parser can be checked against it byte by
// byte.
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/groups_json.h"
#include "velmaro/crypto.h"

namespace velmaro::fuzz {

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
  return textFromUtf8(s).trimmed().toStdString();
}

// The groups JSON of text, or nullopt when the run fails.
inline std::optional<std::string> referenceGroupsJson(std::string_view text,
                                                      std::string_view undefinedGroup) {
  constexpr std::string_view kMarker = "#xm3ux#,";
  std::string deciphered;
  if (const size_t marker = text.find(kMarker); marker != std::string_view::npos) {
    const size_t start = marker + kMarker.size();
    const size_t end = text.find(kMarker, start);
    deciphered = crypto::aesDecode(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    text = deciphered;
  }
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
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
  std::map<std::string, size_t> channelByName;
  std::vector<std::string> groupOrder;
  std::map<std::string, bool> groupSeen;
  auto record = [&](const std::string& name, const std::string& group, const std::string& address) {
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

  if (text.find("#EXTINF") != std::string_view::npos) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("#EXTINF") == std::string::npos) continue;
      if (i + 1 == lines.size()) return std::nullopt;
      if (lines[i + 1].empty()) continue;
      const std::string line = withoutCr(lines[i]);
      const size_t comma = line.rfind(',');
      std::string name = comma == std::string::npos ? line : line.substr(comma + 1);
      for (const char cut : {'#', '(', '['}) name = name.substr(0, name.find(cut));
      name = referenceTrimmed(name);
      std::string group(undefinedGroup);
      constexpr std::string_view kTitle = "group-title=\"";
      if (const size_t title = line.find(kTitle); title != std::string::npos) {
        group = line.substr(title + kTitle.size());
        group = group.substr(0, group.find('"'));
      }
      const std::string address = referenceTrimmed(withoutCr(lines[i + 1]));
      if (name.empty() || address.empty()) continue;
      record(name, group, address);
    }
  } else {
    for (const std::string& raw : lines) {
      const std::string line = withoutCr(raw);
      std::vector<std::string> fields;
      for (size_t start = 0;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string::npos ? line.npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (fields.size() == 2 && fields[1].find("://") != std::string::npos && !fields[0].empty()) {
        record(fields[0], std::string(undefinedGroup), fields[1]);
      } else if (fields.size() == 3 && fields[2].find("://") != std::string::npos &&
                 !fields[0].empty()) {
        record(fields[0], fields[1], fields[2]);
      }
    }
  }

  std::string json = "[";
  for (size_t g = 0; g < groupOrder.size(); ++g) {
    if (g != 0) json += ",";
    json += "{\"name\":\"" + referenceEscaped(groupOrder[g]) + "\",\"channels\":[";
    bool first = true;
    for (const Channel& channel : channels) {
      if (channel.group != groupOrder[g]) continue;
      if (!first) json += ",";
      first = false;
      json += "{\"name\":\"" + referenceEscaped(channel.name) + "\",\"group\":\"" +
              referenceEscaped(channel.group) + "\",\"urls\":\"" + referenceEscaped(channel.urls) +
              "\"}";
    }
    json += "]}";
  }
  return json + "]";
}

}  // namespace velmaro::fuzz
