/*
 * Entry point of velmaro-server. It starts libsodium, then looks at the first argument: "admin"
 * hands the remaining arguments to runAdmin, and a leading "serve" is dropped. After that,
 * "--help", "-h" or "--version" in first place print their text and exit 0; any other argument
 * list is loaded as server flags, checked for deployment, and run. Exit codes are 1 when libsodium
 * fails or an exception escapes, 2 when the flags are bad or the deployment is refused, and
 * otherwise what runServer returns.
 */
#include <sodium.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "config.h"
#include "startup_checks.h"
#include "velmaro/settings.h"

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::fprintf(stderr, "libsodium failed to start\n");
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "admin") {
      return velmaro::runAdmin({args.begin() + 1, args.end()});
    }
    if (!args.empty() && args[0] == "serve") args.erase(args.begin());
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << "velmaro-server [serve] [flags]\n"
                << velmaro::serverFlagsHelp() << "\n"
                << velmaro::adminHelp();
      return 0;
    }
    if (!args.empty() && args[0] == "--version") {
      std::cout << "velmaro-server " << velmaro::Settings::fromBuild().versionName << "\n";
      return 0;
    }
    velmaro::ServerConfig config;
    std::vector<std::string> warnings;
    const auto err = velmaro::loadServerConfig(args, config, warnings);
    // The deployment check runs only once the flags have loaded, and warnings from both steps are
    // printed before either error, so a refusal never hides an earlier warning.
    const auto refusal = err ? std::nullopt : velmaro::checkDeployment(config, warnings);
    for (const std::string& warning : warnings) std::cerr << "velmaro-server: " << warning << "\n";
    if (err) {
      std::cerr << "velmaro-server: " << *err << "\n" << velmaro::serverFlagsHelp();
      return 2;
    }
    if (refusal) {
      std::cerr << "velmaro-server: " << *refusal << "\n";
      return 2;
    }
    return velmaro::runServer(config);
  } catch (const std::exception& e) {
    std::cerr << "velmaro-server: " << e.what() << "\n";
    return 1;
  }
}
