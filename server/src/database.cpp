#include "database.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace velmaro {

namespace {

// libpq takes the password from its own variable, which keeps it out of the
// connection string that errors may quote.
void usePostgresPassword(const ServerConfig& config) {
  if (!config.databasePassword.empty()) {
    ::setenv("PGPASSWORD", config.databasePassword.c_str(), 1);
  }
}

}  // namespace

std::unique_ptr<db::Database> openDatabase(const ServerConfig& config) {
  const bool sqlite = config.databaseUrl.empty();
  // Short queries: a few PostgreSQL connections serve many threads (their
  // backends share the database's cores; on 2 cores 16 measured best, 32 and
  // 64 slower), and several processes must stay under the server's connection
  // limit. A connection beyond the worker threads would never be used.
  const size_t pool = static_cast<size_t>(
      config.dbConnections > 0 ? config.dbConnections
                               : (sqlite ? config.threads + 2 : std::min(config.threads, 16)));
  std::unique_ptr<db::Database> database;
  if (sqlite) {
    std::filesystem::create_directories(config.dataDir);
    std::filesystem::permissions(config.dataDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    database = db::openSqlite((std::filesystem::path(config.dataDir) / "velmaro.db").string(), pool,
                              config.sqliteFullSync);
  } else {
    usePostgresPassword(config);
    database = db::openPostgres(config.databaseUrl, pool);
  }
  db::migrate(*database);
  return database;
}

std::optional<std::string> missingDatabase(const ServerConfig& config) {
  const std::string where =
      config.configFile.empty() ? std::string("the configuration") : config.configFile;
  if (config.databaseUrl.empty()) {
    const auto file = std::filesystem::absolute(config.dataDir) / "velmaro.db";
    if (std::filesystem::exists(file)) return std::nullopt;
    return "no database at " + file.lexically_normal().string() +
           ": admin works on the service's database and creates none; name the service's "
           "folder with data-dir in " +
           where + " or --data-dir (the service creates the database on its first start)";
  }
  usePostgresPassword(config);
  auto database = db::openPostgres(config.databaseUrl, 1);
  int64_t tables = 0;
  database->withConnection([&](db::Connection& c) {
    tables = c.run("SELECT count(*) FROM pg_tables WHERE tablename = 'schema_version'")
                 .rows.at(0)
                 .integer(0);
  });
  if (tables > 0) return std::nullopt;
  return "the PostgreSQL database named by database in " + where +
         " holds no Velmaro tables: admin works on the service's database and creates none "
         "(the service creates the tables on its first start)";
}

}  // namespace velmaro
