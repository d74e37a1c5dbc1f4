#include <sodium.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "config.h"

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
    velmaro::ServerConfig config;
    if (auto err = velmaro::parseServerFlags(args, config)) {
      std::cerr << *err << "\n" << velmaro::serverFlagsHelp();
      return 2;
    }
    return velmaro::runServer(config);
  } catch (const std::exception& e) {
    std::cerr << "velmaro-server: " << e.what() << "\n";
    return 1;
  }
}
