#pragma once

#include <string>
#include <string_view>

namespace velmaro {

// What the start of a 2xx answer says about the stream behind it; every
// function takes the answer's Content-Type (empty when none) and the first
// bytes of its body.

// An HLS playlist is expected: by the path's ".m3u8" or an mpegurl type.
bool expectsHls(std::string_view url, std::string_view contentType);
// The body starts with "#EXTM3U", after a byte-order mark if any.
bool startsAsHls(std::string_view body);
// An MPEG-TS stream is expected: by the path's ".ts" or a type of video/mp2t.
bool expectsMpegTs(std::string_view url, std::string_view contentType);
// The body starts with a transport packet's sync byte.
bool startsAsMpegTs(std::string_view body);
// A provider's page instead of a stream: typed as HTML or JSON, or a body
// that opens like one. A stream server answers such pages with 200 for an
// expired account or a closed channel.
bool isErrorPage(std::string_view contentType, std::string_view body);

// The address an HLS playlist leads to next: a master's first variant, else
// a media playlist's first segment.
struct HlsReference {
  enum class Kind { None, Variant, Segment };
  Kind kind = Kind::None;
  std::string uri;  // as written, maybe relative
};
HlsReference firstHlsReference(std::string_view playlist);

}  // namespace velmaro
