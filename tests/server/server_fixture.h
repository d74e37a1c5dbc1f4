/*
 * Fixture for server tests run on each store. Each test gets a temporary directory and a
 * ServerProcess started on SQLite, or on a fresh database in one PostgreSQL cluster shared by the
 * suite. Helpers make clients for that server, open the same database directly, count rows and run
 * the binary's admin subcommand with the server's own database flags.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/sql.h"
#include "test_support.h"

namespace velmaro::test {

enum class Backend { Sqlite, Postgres };

// The names become the suffixes of the test instances.
inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// A real server process per test, on SQLite or on a fresh PostgreSQL database.
class ServerTest : public testing::TestWithParam<Backend> {
 public:
  // The cluster serves every test in the suite and is stopped once, after the last one.
  static void TearDownTestSuite() { postgres_.stop(); }

 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) {
      PgCluster* pg = postgres_.get();
      // get gives null when no cluster could be started, and the PostgreSQL instance is then
      // skipped rather than failed.
      if (!pg) GTEST_SKIP() << "PostgreSQL cannot be started here (needs root and initdb)";
      database_ = pg->createDatabase();
    }
    // An empty database_ means the server runs on SQLite in dir_.
    server_ = std::make_unique<ServerProcess>(dir_.path(), database_);
    ASSERT_TRUE(server_->start()) << "velmaro-server did not become ready";
  }

  ApiClient client(const std::string& device = "Windows 11 Pro/00000-1/{M}/device-1") {
    return ApiClient(server_->port(), device);
  }

  // Direct access to what the server stored.
  std::unique_ptr<db::Database> openDatabase() {
    // The path has to be the file the server keeps under its data directory.
    if (database_.empty()) return db::openSqlite(dir_.path() + "/velmaro.db", 1, false);
    return db::openPostgres(database_, 1);
  }
  int64_t count(const std::string& sql) {
    int64_t n = 0;
    openDatabase()->withConnection(
        [&](db::Connection& c) { n = c.run(sql).rows.at(0).integer(0); });
    return n;
  }

  CommandResult admin(std::vector<std::string> args) {
    std::vector<std::string> argv = {ServerProcess::binary(), "admin"};
    argv.insert(argv.end(), args.begin(), args.end());
    // admin is run against the same database as the running server.
    for (const auto& f : server_->databaseFlags()) argv.push_back(f);
    return runCommand(argv);
  }

  inline static SuitePgCluster postgres_;
  TempDir dir_;
  std::string database_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace velmaro::test
