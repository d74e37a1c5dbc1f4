#pragma once

#include <string>

namespace velmaro {

struct ServerConfig;

// Sends through the configured SMTP relay, or, with none, writes each message
// as a file into DATA/outbox so that a single machine works without a relay.
class Mailer {
 public:
  explicit Mailer(const ServerConfig& config);
  bool send(const std::string& to, const std::string& subject, const std::string& body);

 private:
  const ServerConfig& config_;
};

}  // namespace velmaro
