#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/address_probe.h"

namespace velmaro {

class Cipher;

struct CheckOptions {
  ProbeOptions probe;
  bool json = false;                // one JSON object per address instead of the summary
  std::string writeAlive;           // where to write the playlist without its dead addresses
  std::string writeDead;            // where to write the dead addresses, each with its reason
  std::vector<std::string> groups;  // only these groups' channels, when not empty
  bool progressBar = false;
};

// `velmaro-playlist check`: probes every address of the playlist text (valid
// UTF-8) and reports on out; the progress bar and errors go to err. Returns
// the exit status: 0 every checked address answered, 1 some did not, 2 the
// playlist held no channels (in the groups asked for) or an output could not
// be written. cipher deciphers an enciphered playlist and enciphers its rewrite.
int checkPlaylist(std::string_view text, std::string_view undefinedGroup, const Cipher& cipher,
                  const CheckOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velmaro
