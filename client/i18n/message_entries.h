#pragma once

#include <string>
#include <vector>

namespace velmaro {

struct Settings;

// One text of the catalogue, in both its languages.
struct MessageEntry {
  const char* key;
  std::string en;
  std::string zh;
};

// Every text the screens show. Without Qt, so that a command-line tool can
// name things as the player does without loading it.
std::vector<MessageEntry> messageEntries(const Settings& settings);

}  // namespace velmaro
