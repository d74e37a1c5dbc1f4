// Writes a generated playlist to standard output:
//   velmaro-playlist-gen ENTRIES [m3u|text|enciphered]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "playlist_generator.h"

// Exits with status 2 and a usage line unless it gets the entry count alone or the count and a
// form. An unknown form also exits with 2, and the form defaults to m3u.
int main(int argc, char** argv) {
  using velmaro::bench::PlaylistForm;
  if (argc < 2 || argc > 3) {
    std::fputs("usage: velmaro-playlist-gen ENTRIES [m3u|text|enciphered]\n", stderr);
    return 2;
  }
  const size_t entries = std::strtoull(argv[1], nullptr, 10);
  const std::string form = argc == 3 ? argv[2] : "m3u";
  PlaylistForm chosen = PlaylistForm::M3u;
  if (form == "text") {
    chosen = PlaylistForm::Text;
  } else if (form == "enciphered") {
    chosen = PlaylistForm::Enciphered;
  } else if (form != "m3u") {
    std::fputs("form must be m3u, text or enciphered\n", stderr);
    return 2;
  }
  const std::string playlist = velmaro::bench::generatePlaylist(entries, chosen);
  // The exit status is 0 only when stdout takes every byte of the playlist. A short write gives 1.
  return std::fwrite(playlist.data(), 1, playlist.size(), stdout) == playlist.size() ? 0 : 1;
}
