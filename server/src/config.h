#pragma once

#include <cstdint>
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
  std::string mailFrom = "no-reply@velmaro.example";
  std::string tlsCert;
  std::string tlsKey;
  int threads = 128;
  int keepAliveSeconds = 2;
  int keepAliveRequests = 1000;
  int dbConnections = 0;  // 0: one per worker thread for SQLite, 16 for PostgreSQL
  int timestampWindowSeconds = 300;
  int maxSourcesPerAccount = 10;
  int maxConcurrentHashes = 2;
  int maxWaitingHashes = 8;
  std::string hashCost = "interactive";  // interactive | moderate | min (tests only)
  bool quiet = false;
};

// Parses "--name value" / "--name=value" flags; returns an error text or nothing.
std::optional<std::string> parseServerFlags(const std::vector<std::string>& args,
                                            ServerConfig& config);
std::string serverFlagsHelp();

}  // namespace velmaro
