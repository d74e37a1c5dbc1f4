#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace velmaro {

// A host name or address that only this machine reaches (127.0.0.0/8, ::1,
// localhost).
bool isLoopbackHost(const std::string& host);

// What the operator must hear before the server serves on this configuration:
// returns the reason to refuse to start, or nothing; warnings receives the
// rest. The repository's development secrets are refused off loopback, since
// anyone can read them and sign requests or decipher answers with them.
std::optional<std::string> checkDeployment(const ServerConfig& config,
                                           std::vector<std::string>& warnings);

// Whether a TLS certificate and key load and belong together; the reason
// when they do not.
std::optional<std::string> checkTlsFiles(const std::string& certFile, const std::string& keyFile);

}  // namespace velmaro
