#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace velmaro::bench {

// A "Vm…:" line of /proc/self/status in KiB (VmRSS, VmHWM), -1 when absent.
inline long procStatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

}  // namespace velmaro::bench
