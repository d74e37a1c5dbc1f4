#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmaro {

struct ServerConfig {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8790;
  std::string dataDir = "data";
  std::string databaseUrl;  // empty: SQLite in dataDir; postgresql://... or key=value conninfo
  bool sqliteFullSync = false;
  std::string apiRoot = "/api/v1/";
  std::string ossPath = "/oss/";
  std::string filesPath = "/files/";
  std::string publicBaseUrl;  // where uploaded objects are served, as clients see it
  std::string cipherKey;
  std::string cipherIv;
  std::string clientSalt;
  std::string smtpUrl;  // e.g. smtps://mail.example.org:465; empty: the outbox folder
  std::string smtpUser;
  std::string smtpPassword;
  std::string databasePassword;  // handed to libpq as PGPASSWORD
  std::string mailFrom = "no-reply@velmaro.example";
  std::string tlsCert;
  std::string tlsKey;
  int threads = 128;
  int keepAliveSeconds = 2;
  int keepAliveRequests = 1000;
  int dbConnections = 0;  // 0: one per worker thread for SQLite, 16 for PostgreSQL
  int timestampWindowSeconds = 300;
  int maxSourcesPerAccount = 10;
  int maxFavouritesPerAccount = 1000;
  int maxConcurrentHashes = 4;
  int maxWaitingHashes = 16;
  std::string hashCost = "interactive";  // interactive | moderate | min (tests only)
  bool quiet = false;
  bool timeSplit = false;  // at the end, where API requests' time went, per operation
  // The file the operator edits: the one read, or the one it was copied from
  // (--config-origin, for a copy the service manager hands the service).
  std::string configFile;
};

// Parses "--name value" / "--name=value" flags alone; returns an error text or nothing.
std::optional<std::string> parseServerFlags(const std::vector<std::string>& args,
                                            ServerConfig& config);

// Where loadServerConfig looks besides the flags.
struct ConfigSources {
  std::string defaultFile = "/etc/velmaro/server.conf";  // read when present
  std::function<const char*(const char*)> environment = [](const char* name) {
    return std::getenv(name);
  };
};

// The configuration of a started server: a file of "key = value" lines
// (--config FILE, else sources.defaultFile when it exists) whose keys are the
// flags' names, "#" starting a comment at the start of a line or of a word
// and a value in double quotes taken as it is, then the secrets given in the environment
// (VELMARO_CIPHER_KEY
// ...), then the flags; a later source wins. Returns an error text or nothing;
// warnings receives what the operator should be told but does not stop the server.
std::optional<std::string> loadServerConfig(const std::vector<std::string>& args,
                                            ServerConfig& config,
                                            std::vector<std::string>& warnings,
                                            const ConfigSources& sources = {});
std::string serverFlagsHelp();

}  // namespace velmaro
