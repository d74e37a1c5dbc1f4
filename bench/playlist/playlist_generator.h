#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmaro::bench {

enum class PlaylistForm { M3u, Text, Enciphered };

// A realistic playlist: tvg attributes and group titles, a couple of hundred
// groups, Chinese and English names, about 30 % of entries repeating an
// earlier name (so those channels get 2-3 addresses), addresses of 60-160
// characters. The same seed gives the same channels in every form; the
// enciphered form wraps the M3U text under the build's cipher settings.
std::string generatePlaylist(size_t entries, PlaylistForm form, uint64_t seed = 20261216);

}  // namespace velmaro::bench
