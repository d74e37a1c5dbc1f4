#include "app.h"

#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "server_root.h"
#include "service_notify.h"
#include "startup_checks.h"
#include "store.h"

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

int runServer(const ServerConfig& config) {
  // Stop cleanly on SIGINT/SIGTERM: block them here and wait on a thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The TLS library would only fail the bind; the operator needs to know which file.
  if (!config.tlsCert.empty()) {
    if (const auto problem = checkTlsFiles(config.tlsCert, config.tlsKey)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return 1;
    }
  }
  ServerRoot root(config);
  HttpServer& http = root.http();
  const int port = http.bind();
  if (port < 0) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", config.listenHost.c_str(), config.listenPort);
    return 1;
  }
  std::thread waiter([&http, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    notifyServiceManager("STOPPING=1");
    http.stop();
  });
  waiter.detach();
  std::printf("listening on %s:%d\n", config.listenHost.c_str(), port);
  std::fflush(stdout);
  // Connections made from here on queue on the bound socket until run() takes them.
  notifyServiceManager("READY=1\nSTATUS=listening on " + config.listenHost + ":" +
                       std::to_string(port));
  http.run();
  for (const std::string& line : root.timeSplit().report()) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 0;
}

std::string adminHelp() {
  return "velmaro-server admin COMMAND [--config FILE] [--data-dir DIR | --database URL]\n"
         "  publish-update --url URL [--forced] [--type TEXT] [--below-build N]\n"
         "  withdraw-update\n"
         "  kick ACCOUNT                 end every session of the account\n"
         "  list-accounts                accounts with their source and session counts\n";
}

int runAdmin(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << adminHelp();
    return 2;
  }
  const std::string command = args[0];
  std::vector<std::string> rest;
  std::vector<std::string> dbFlags;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--data-dir" || a == "--database" || a == "--config") && i + 1 < args.size()) {
      dbFlags.push_back(a);
      dbFlags.push_back(args[++i]);
    } else if (a.rfind("--data-dir=", 0) == 0 || a.rfind("--database=", 0) == 0 ||
               a.rfind("--config=", 0) == 0) {
      dbFlags.push_back(a);
    } else {
      rest.push_back(a);
    }
  }
  ServerConfig config;
  std::vector<std::string> warnings;
  const auto err = loadServerConfig(dbFlags, config, warnings);
  for (const std::string& warning : warnings) std::cerr << warning << "\n";
  if (err) {
    std::cerr << *err << "\n";
    return 2;
  }
  config.threads = 2;
  // A database made here would be one the service never sees: admin works
  // only on the one the service made, named by the same configuration.
  if (const auto problem = missingDatabase(config)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  auto database = openDatabase(config);
  Store store(*database);

  if (command == "publish-update") {
    UpdateNotice notice;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& a = rest[i];
      const bool hasValue = i + 1 < rest.size();
      if (a == "--url" && hasValue) {
        notice.url = rest[++i];
      } else if (a == "--type" && hasValue) {
        notice.type = rest[++i];
      } else if (a == "--below-build" && hasValue) {
        notice.belowBuild = std::stoll(rest[++i]);
      } else if (a == "--forced") {
        notice.forced = 1;
      } else {
        std::cerr << "unknown argument: " << a << "\n" << adminHelp();
        return 2;
      }
    }
    if (notice.url.empty()) {
      std::cerr << "publish-update needs --url\n";
      return 2;
    }
    store.setUpdateNotice(notice);
    std::cout << "update notice published\n";
    return 0;
  }
  if (command == "withdraw-update" && rest.empty()) {
    store.setUpdateNotice(std::nullopt);
    std::cout << "update notice withdrawn\n";
    return 0;
  }
  if (command == "kick" && rest.size() == 1) {
    const auto user = store.userByAccount(rest[0]);
    if (!user) {
      std::cerr << "no such account\n";
      return 1;
    }
    std::cout << "ended " << store.kickAll(user->id) << " session(s)\n";
    return 0;
  }
  if (command == "list-accounts" && rest.empty()) {
    const auto all = store.accounts();
    std::cout << "account\tsources\tsessions\tcreated_at\n";
    for (const auto& a : all) {
      std::cout << a.account << "\t" << a.sources << "\t" << a.sessions << "\t" << a.createdAt
                << "\n";
    }
    std::cout << all.size() << " account(s)\n";
    return 0;
  }
  std::cerr << adminHelp();
  return 2;
}

}  // namespace velmaro
