#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "db/sql.h"

namespace velmaro {

// The database the flags name, migrated to the newest schema.
std::unique_ptr<db::Database> openDatabase(const ServerConfig& config);

int runServer(const ServerConfig& config);
// `velmaro-server admin ...`; returns the process exit status.
int runAdmin(const std::vector<std::string>& args);
std::string adminHelp();

}  // namespace velmaro
