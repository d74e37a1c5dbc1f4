#pragma once

#include <memory>

#include "api_service.h"
#include "config.h"
#include "db/sql.h"
#include "http_server.h"
#include "mailer.h"
#include "object_service.h"
#include "password_hasher.h"
#include "store.h"
#include "time_split.h"

namespace velmaro {

// The server's object graph, built once from a configuration: the migrated
// database, its store, the password hasher, the mailer, the two services and
// the HTTP face over them. The server executable, the fuzz targets and the
// in-process tests all start from here, so each sees the same wiring.
class ServerRoot {
 public:
  explicit ServerRoot(ServerConfig config);
  ServerRoot(const ServerRoot&) = delete;
  ServerRoot& operator=(const ServerRoot&) = delete;

  const ServerConfig& config() const { return config_; }
  Store& store() { return store_; }
  ApiService& api() { return api_; }
  ObjectService& objects() { return objects_; }
  HttpServer& http() { return http_; }
  // Where API requests' time went; sums only with --time-split.
  const TimeSplit& timeSplit() const { return split_; }

 private:
  const ServerConfig config_;
  std::unique_ptr<db::Database> database_;
  Store store_;
  PasswordHasher hasher_;
  Mailer mailer_;
  ApiService api_;
  ObjectService objects_;
  TimeSplit split_;
  HttpServer http_;
};

}  // namespace velmaro
