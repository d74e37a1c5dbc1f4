#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace velmaro::test {

// The real velmaro-server as a child process on a free loopback port, with the
// cheapest password hashing. A free port is picked first (the public address
// of uploads may name it) and another one is tried should something take it
// meanwhile; after stop() the server comes back on a new port. Its output (the
// "listening on" line and the request log) goes to a log file, so no pipe can
// fill up and stall it.
class ServerProcess {
 public:
  // dataDir: empty for a private folder removed with the object. database:
  // empty for SQLite in the data folder, else a PostgreSQL connection string.
  // extra follows the defaults and may override them.
  explicit ServerProcess(std::string dataDir = {}, std::string database = {},
                         std::vector<std::string> extra = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Uploads get public addresses on this server's own port rather than the
  // build's, for clients that fetch what they uploaded; before start().
  void serveUploadsOnOwnPort() { uploadsOnOwnPort_ = true; }
  // True once the server accepts connections; a running server stays as it is.
  bool start();
  void stop();  // SIGTERM, then SIGKILL should it not end
  void kill9();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& database() const { return database_; }
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;
  // The same database flags for `velmaro-server admin ...`.
  std::vector<std::string> databaseFlags() const;
  // `velmaro-server admin <arguments>` on the same data; true on exit status 0.
  bool admin(const std::vector<std::string>& arguments) const;

  // Requests to path in the request log (one line each, written once the
  // answer is out); waits until there are at least atLeast of them.
  int requestsTo(const std::string& path, int atLeast) const;
  // The newest verification code mailed to account, from the mail outbox.
  std::string mailedCode(const std::string& account) const;
  int mailCount() const;

  static std::string binary();

 private:
  bool startOn(int port);
  std::string log() const;

  TempDir own_;
  std::string dataDir_;
  std::string database_;
  std::vector<std::string> extra_;
  std::string logFile_;
  bool uploadsOnOwnPort_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velmaro::test
