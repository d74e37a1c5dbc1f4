/*
 * Builds each part in member declaration order, where each takes only the parts declared before
 * it, and gives the HTTP server the time split only when timeSplit is set.
 */
#include "server_root.h"

#include <utility>

#include "database.h"

namespace velmaro {

ServerRoot::ServerRoot(ServerConfig config)
    : config_(std::move(config)),
      database_(openDatabase(config_)),
      store_(*database_),
      hasher_(config_.hashCost, static_cast<size_t>(config_.maxConcurrentHashes),
              static_cast<size_t>(config_.maxWaitingHashes)),
      mailer_(config_),
      api_(config_, store_, hasher_, mailer_),
      objects_(config_, store_),
      http_(config_, api_, objects_, config_.timeSplit ? &split_ : nullptr) {}

}  // namespace velmaro
