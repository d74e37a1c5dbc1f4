#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace velmaro {

int runServer(const ServerConfig& config);
// `velmaro-server admin ...`; returns the process exit status.
int runAdmin(const std::vector<std::string>& args);
std::string adminHelp();

}  // namespace velmaro
