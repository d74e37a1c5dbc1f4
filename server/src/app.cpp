/*
 * Runs the server process and the admin command line. runServer blocks the stop signals, checks
 * the TLS files and binds the listening socket. It then leaves a detached thread waiting for
 * SIGINT or SIGTERM to stop the HTTP server, tells the service manager it is ready, serves until
 * stopped and prints the time-split report. runAdmin separates the database and configuration
 * flags from the command's own arguments and loads the configuration. It refuses to go on unless
 * the service's database already exists, then carries out one command on a Store over it.
 */
#include "app.h"

#include <signal.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "database.h"
#include "server_root.h"
#include "service_notify.h"
#include "startup_checks.h"
#include "store.h"

namespace velmaro {

int runServer(const ServerConfig& config) {
  // Stop cleanly on SIGINT/SIGTERM: block them here and wait on a thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking before ServerRoot and the waiter exist lets every thread started later inherit the
  // mask, so the signals stay pending for sigwait rather than ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a closed connection then returns an error instead of killing the process.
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
  // bind gives the port actually bound, or a negative value on failure; with --listen port 0, the
  // printed port is the one picked.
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
  // Blocks until the waiter's http.stop() makes it return.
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
  // Database and configuration flags, given as "--x v" or "--x=v", go to loadServerConfig;
  // everything else stays for the command. A --data-dir with no value after it lands in rest.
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
  // Two is the least the threads flag allows, and it sizes the pool in openDatabase: SQLite gets 2
  // + 2 = 4 connections, PostgreSQL gets min(2, 16) = 2.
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
    // A flag that needs a value but comes last falls through to the unknown-argument branch.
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
  // withdraw-update and list-accounts take no arguments, and kick takes exactly one; any other
  // shape reaches the help text and exit status 2.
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
