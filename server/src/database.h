#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config.h"
#include "db/sql.h"

namespace velmaro {

// The database the flags name, migrated to the newest schema.
std::unique_ptr<db::Database> openDatabase(const ServerConfig& config);

// Why the database the configuration names is not there yet, or nothing.
std::optional<std::string> missingDatabase(const ServerConfig& config);

}  // namespace velmaro
