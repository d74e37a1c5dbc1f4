#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "db/sql.h"

namespace velmaro {

// The database the flags name, migrated to the newest schema.
std::unique_ptr<db::Database> openDatabase(const ServerConfig& config);

// Why the database the configuration names is not there yet, or nothing.
std::optional<std::string> missingDatabase(const ServerConfig& config);

int runServer(const ServerConfig& config);
// `velmaro-server admin ...`; returns the process exit status.
int runAdmin(const std::vector<std::string>& args);
std::string adminHelp();

}  // namespace velmaro
