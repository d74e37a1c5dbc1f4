/*
 * Pure tests on an address, a Content-Type and the first bytes of a 2xx body, used to judge
 * whether a stream answered, plus the search for the next address inside an HLS playlist. Types
 * and paths are compared lowercased, and nothing is kept between calls.
 */
#include "check/answer_rules.h"

#include <algorithm>
#include <cctype>

namespace velmaro {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kMpegTsSync = 0x47;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view pathOf(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t end = url.find_first_of("?#", scheme == std::string_view::npos ? 0 : scheme + 3);
  return url.substr(0, end);
}

std::string_view withoutByteOrderMark(std::string_view body) {
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  return body;
}

// Carriage returns are stripped too, so the lines of a CRLF playlist compare like LF ones.
std::string_view trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

bool expectsHls(std::string_view url, std::string_view contentType) {
  return lower(pathOf(url)).ends_with(".m3u8") ||
         lower(contentType).find("mpegurl") != std::string::npos;
}

bool startsAsHls(std::string_view body) {
  return withoutByteOrderMark(body).starts_with("#EXTM3U");
}

bool expectsMpegTs(std::string_view url, std::string_view contentType) {
  return lower(pathOf(url)).ends_with(".ts") || lower(contentType).starts_with("video/mp2t");
}

bool startsAsMpegTs(std::string_view body) { return !body.empty() && body[0] == kMpegTsSync; }

bool isErrorPage(std::string_view contentType, std::string_view body) {
  const std::string type = lower(contentType);
  for (std::string_view page :
       {"text/html", "application/xhtml", "application/json", "text/json"}) {
    if (type.starts_with(page)) return true;
  }
  // Catches suffixed JSON types such as "application/problem+json", with or without parameters
  // after it.
  if (type.ends_with("+json") || type.find("+json;") != std::string::npos) return true;
  body = withoutByteOrderMark(body);
  // An all-blank body gives npos here, which the min turns into removing the whole body.
  body.remove_prefix(std::min(body.size(), body.find_first_not_of(" \t\r\n")));
  if (body.starts_with('{') || body.starts_with('[')) return true;
  // Only HTML openings: a DASH manifest starts with "<?xml" or "<MPD" and plays.
  const std::string start = lower(body.substr(0, 16));
  for (std::string_view html : {"<!doctype html", "<html", "<head", "<body", "<title"}) {
    if (start.starts_with(html)) return true;
  }
  return false;
}

HlsReference firstHlsReference(std::string_view playlist) {
  HlsReference reference;
  bool master = false;
  playlist = withoutByteOrderMark(playlist);
  while (!playlist.empty()) {
    const size_t end = playlist.find('\n');
    const std::string_view line = trimmed(playlist.substr(0, end));
    playlist.remove_prefix(end == std::string_view::npos ? playlist.size() : end + 1);
    // Checked before comment lines are skipped, since the tag is itself a comment line; any
    // #EXT-X-STREAM-INF before the first address makes that address a variant. A playlist with no
    // address line gives Kind::None.
    if (line.starts_with("#EXT-X-STREAM-INF")) master = true;
    if (line.empty() || line.starts_with('#')) continue;
    reference.kind = master ? HlsReference::Kind::Variant : HlsReference::Kind::Segment;
    reference.uri = line;
    break;
  }
  return reference;
}

}  // namespace velmaro
