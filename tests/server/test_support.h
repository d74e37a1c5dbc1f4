#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/server_process.h"

namespace velmaro::test {

// A throw-away PostgreSQL cluster owned by the `postgres` user on a free
// loopback port; stopped and removed with the object.
class PgCluster {
 public:
  static std::unique_ptr<PgCluster> start();  // nullptr when PostgreSQL cannot be started here
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  std::string createDatabase();  // a fresh database; returns its connection string

 private:
  PgCluster() = default;
  bool run();
  std::string dir_;
  std::string bin_;
  int port_ = 0;
  int databases_ = 0;
  bool running_ = false;
};

// The cluster a test suite owns: started by the suite's first test that asks
// for it, so that a run of the SQLite cases alone starts none, and stopped by
// the suite's TearDownTestSuite.
class SuitePgCluster {
 public:
  PgCluster* get();  // nullptr when PostgreSQL cannot be started here
  void stop();

 private:
  std::unique_ptr<PgCluster> cluster_;
  bool tried_ = false;  // a cluster that would not start is not tried again by each test
};

// A field of a multipart body; `filename` makes it a file part.
struct Part {
  std::string name;
  std::string value;
  std::string filename = {};
};

// The player's side of the envelope: every call carries the six common
// parameters after its own, signed with the shared key.
class ApiClient {
 public:
  explicit ApiClient(int port, std::string device = "Windows 11 Pro/00000-1/{M}/device-1");

  nlohmann::json call(const std::string& op, const std::vector<Part>& own = {});
  // With a chosen timestamp and signature, to test the envelope itself.
  nlohmann::json callWith(const std::string& op, const std::vector<Part>& own,
                          const std::string& uid, const std::string& timestamp,
                          const std::string& sign);
  // Raw POST of an already built body.
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& contentType);

  // Signs up (or logs in when the account exists) and keeps the user's id.
  nlohmann::json signup(const std::string& account, const std::string& password);
  nlohmann::json login(const std::string& account, const std::string& password);
  void setUid(std::string uid) { uid_ = std::move(uid); }
  const std::string& uid() const { return uid_; }
  int port() const { return port_; }

  static std::string passDigest(const std::string& password);
  // The signature a player of this build sends.
  static std::string sign(const std::string& uid, const std::string& timestamp);
  static std::string multipart(const std::vector<Part>& parts, const std::string& boundary);
  // The user record inside an answer's enciphered `user`.
  static nlohmann::json userOf(const nlohmann::json& answer);

 private:
  int port_;
  std::string device_;
  std::string uid_;
  httplib::Client http_;
};

}  // namespace velmaro::test
