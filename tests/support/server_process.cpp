/*
 * Runs the server binary as a child whose output is appended to a log file in its own temporary
 * folder, and learns that it is ready by finding its "listening on" line in that log. A start
 * picks a port, spawns, and polls the log and the child's exit together. pid_ and port_ hold the
 * running child; stop() and kill9() reset pid_. Other methods read the same log (request counts)
 * or the outbox folder under the data folder (mails), and admin() runs the binary once more on the
 * same database flags.
 */
#include "server_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/http_test_server.h"
#include "support/wait.h"

namespace velmaro::test {

namespace fs = std::filesystem;

namespace {

// An unreadable or missing file reads as an empty string, so log() before the first start gives ""
// rather than failing.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string ServerProcess::binary() { return VELMARO_SERVER_BINARY; }

// own_ is declared before dataDir_ and logFile_, so its folder exists before both paths are built
// from own_.path().
ServerProcess::ServerProcess(std::string dataDir, std::string database,
                             std::vector<std::string> extra)
    : dataDir_(dataDir.empty() ? own_.path() + "/data" : std::move(dataDir)),
      database_(std::move(database)),
      extra_(std::move(extra)),
      logFile_(own_.path() + "/server.log") {}

ServerProcess::~ServerProcess() { stop(); }

// For example, an empty database with data folder "/t/data" gives {"--data-dir", "/t/data"}, so
// the server falls back to its default store in that folder.
std::vector<std::string> ServerProcess::databaseFlags() const {
  if (database_.empty()) return {"--data-dir", dataDir_};
  return {"--data-dir", dataDir_, "--database", database_};
}

// port_ stays 0 until a start succeeds, so a URL built before then names port 0.
std::string ServerProcess::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ServerProcess::start() {
  if (running()) return true;
  // A port given up by its test server can be taken by another test between
  // our pick and the server's bind; the server then ends and a new pick follows.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(HttpTestServer::closedPort())) return true;
  }
  return false;
}

bool ServerProcess::startOn(int port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> argv = {binary(), "--listen", address, "--hash-cost", "min"};
  // The upload address must name the listening address, which is why the port is chosen before
  // spawning rather than read back from the server.
  if (uploadsOnOwnPort_) {
    argv.push_back("--public-base-url");
    argv.push_back("http://" + address + "/files/");
  }
  for (const auto& f : databaseFlags()) argv.push_back(f);
  for (const auto& f : extra_) argv.push_back(f);
  // The log file is appended across restarts, so only text written after this offset can count as
  // this start's ready line.
  const size_t logStart = log().size();
  pid_ = spawn(argv, -1, logFile_);
  if (pid_ < 0) return false;
  const std::string ready = "listening on " + address + "\n";
  bool gone = false;
  waitUntil([&] {
    gone = exited(pid_);
    return gone || log().find(ready, logStart) != std::string::npos;
  });
  // Checked again because waitUntil returns after its timeout with neither condition met.
  if (!gone && log().find(ready, logStart) != std::string::npos) {
    port_ = port;
    return true;
  }
  // A child that exited was already reaped by exited(); only one still running after the timeout
  // is killed here.
  if (!gone) kill9();
  pid_ = -1;
  return false;
}

void ServerProcess::stop() {
  terminate(pid_);
  pid_ = -1;
}

// waitpid reaps the child so no zombie stays behind; port_ keeps its old value.
void ServerProcess::kill9() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool ServerProcess::admin(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {binary(), "admin"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  for (const auto& f : databaseFlags()) argv.push_back(f);
  return runCommand(argv).status == 0;
}

std::string ServerProcess::log() const { return readFile(logFile_); }

// Every occurrence of path in the whole log counts, also inside longer paths: "/login" matches
// "/login/code" too. After the timeout the last count is returned, which may be below atLeast.
int ServerProcess::requestsTo(const std::string& path, int atLeast) const {
  int count = 0;
  waitUntil([&] {
    const std::string text = log();
    count = 0;
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
      ++count;
    }
    return count >= atLeast;
  });
  return count;
}

std::string ServerProcess::mailedCode(const std::string& account) const {
  std::vector<fs::path> mails;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::path(dataDir_) / "outbox", ignored)) {
    mails.push_back(entry.path());
  }
  // Mail files are named so that the newest sorts last.
  std::sort(mails.rbegin(), mails.rend());
  static const std::regex code("\\b(\\d{6})\\b");
  for (const auto& mail : mails) {
    const std::string text = readFile(mail);
    if (text.find("<" + account + ">") == std::string::npos) continue;
    // The search starts at the blank line after the headers, so six-digit runs in the headers are
    // not taken; a mail without that line is searched whole.
    const size_t body = text.find("\r\n\r\n");
    std::smatch match;
    const std::string rest = text.substr(body == std::string::npos ? 0 : body);
    if (std::regex_search(rest, match, code)) return match[1];
  }
  // Also empty when the outbox folder is missing, since its error is ignored and the loop sees no
  // entries.
  return {};
}

int ServerProcess::mailCount() const {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::path(dataDir_) / "outbox", ignored)) {
    // Only regular files count; subfolders in the outbox do not.
    count += entry.is_regular_file() ? 1 : 0;
  }
  return count;
}

}  // namespace velmaro::test
