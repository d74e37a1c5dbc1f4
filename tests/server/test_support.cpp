#include "test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "velmaro/crypto.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"
#include "velmaro/settings.h"

namespace velmaro::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velmaro-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

namespace op = velmaro::protocol::op;

pid_t spawn(const std::vector<std::string>& argv, int* stdoutFd, bool quietStderr) {
  int pipeFds[2] = {-1, -1};
  if (stdoutFd && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdoutFd) dup2(pipeFds[1], STDOUT_FILENO);
    if (quietStderr) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (stdoutFd) {
    close(pipeFds[1]);
    *stdoutFd = pipeFds[0];
  }
  return pid;
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int fd = -1;
  const pid_t pid = spawn(argv, &fd, false);
  if (pid < 0) return result;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// ---- PostgreSQL ---------------------------------------------------------------

PgCluster* PgCluster::instance() {
  static PgCluster* cluster = [] {
    auto* c = new PgCluster();
    if (!c->start()) {
      delete c;
      return static_cast<PgCluster*>(nullptr);
    }
    std::atexit([] { PgCluster::instance()->stop(); });
    return c;
  }();
  return cluster;
}

bool PgCluster::start() {
  for (const char* v : {"15", "16", "17", "14", "13"}) {
    const std::string candidate = std::string("/usr/lib/postgresql/") + v + "/bin";
    if (fs::exists(candidate + "/initdb")) {
      bin_ = candidate;
      break;
    }
  }
  const passwd* pg = getpwnam("postgres");
  if (bin_.empty() || !pg || geteuid() != 0) return false;
  std::string tmpl = (fs::temp_directory_path() / "velmaro-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return false;
  dir_ = tmpl;
  if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) return false;
  const std::string data = dir_ + "/data";
  if (runCommand({"runuser", "-u", "postgres", "--", bin_ + "/initdb", "-N", "-A", "trust", "-U",
                  "postgres", "-D", data})
          .status != 0) {
    return false;
  }
  port_ = freePort();
  const std::string options = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) +
                              " -c unix_socket_directories=" + dir_ +
                              " -c fsync=off -c max_connections=300";
  if (runCommand({"runuser", "-u", "postgres", "--", bin_ + "/pg_ctl", "-D", data, "-l",
                  dir_ + "/log", "-o", options, "-w", "start"})
          .status != 0) {
    return false;
  }
  running_ = true;
  return true;
}

void PgCluster::stop() {
  if (!running_) return;
  runCommand({"runuser", "-u", "postgres", "--", bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m",
              "immediate", "stop"});
  running_ = false;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string PgCluster::createDatabase() {
  const std::string name =
      "velmaro_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  const std::string base = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres";
  if (runCommand({bin_ + "/psql", base + " dbname=postgres", "-q", "-c", "CREATE DATABASE " + name})
          .status != 0) {
    throw std::runtime_error("CREATE DATABASE failed");
  }
  return base + " dbname=" + name;
}

// ---- server process ----------------------------------------------------------

std::string serverExecutable() { return VELMARO_SERVER_EXE; }

ServerProcess::ServerProcess(std::string dataDir, std::string database,
                             std::vector<std::string> extra)
    : dataDir_(std::move(dataDir)), database_(std::move(database)), extra_(std::move(extra)) {}

ServerProcess::~ServerProcess() { stop(); }

std::vector<std::string> ServerProcess::databaseFlags() const {
  if (database_.empty()) return {"--data-dir", dataDir_};
  return {"--data-dir", dataDir_, "--database", database_};
}

bool ServerProcess::start() {
  std::vector<std::string> argv = {serverExecutable(), "--listen", "127.0.0.1:0",
                                   "--hash-cost",      "min",      "--quiet"};
  for (const auto& f : databaseFlags()) argv.push_back(f);
  for (const auto& f : extra_) argv.push_back(f);
  pid_ = spawn(argv, &stdoutFd_, false);
  if (pid_ < 0) return false;
  // Readiness is the line the server prints once it accepts connections.
  std::string line;
  char c;
  pollfd p{stdoutFd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 1000) <= 0) continue;
    if (read(stdoutFd_, &c, 1) != 1) return false;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) {
      port_ = std::stoi(line.substr(prefix.size()));
      return true;
    }
    line.clear();
  }
  return false;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (i == 99) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

void ServerProcess::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

// ---- client --------------------------------------------------------------------

ApiClient::ApiClient(int port, std::string device)
    : port_(port), device_(std::move(device)), http_("127.0.0.1", port) {
  http_.set_read_timeout(30, 0);
  http_.set_keep_alive(true);
}

std::string ApiClient::passDigest(const std::string& password) {
  return crypto::md5Encode(Settings::fromBuild().clientSalt + password);
}

std::string ApiClient::multipart(const std::vector<Part>& parts, const std::string& boundary) {
  std::string body;
  for (const Part& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) {
      body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
    }
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

httplib::Result ApiClient::post(const std::string& path, const std::string& body,
                                const std::string& contentType) {
  return http_.Post(path, body, contentType);
}

nlohmann::json ApiClient::callWith(const std::string& op, const std::vector<Part>& own,
                                   const std::string& uid, const std::string& timestamp,
                                   const std::string& sign) {
  std::vector<Part> parts = own;
  parts.push_back({"platform", "windows"});
  parts.push_back({"uid", uid});
  parts.push_back({"device", device_});
  parts.push_back({"version", "1"});
  parts.push_back({"timestamp", timestamp});
  parts.push_back({"sign", sign});
  // The boundary as Qt writes it: quoted in the header.
  const std::string boundary = "boundary_.oOo._MTIzNDU2Nzg5MA==";
  auto res = post("/api/v1/" + op, multipart(parts, boundary),
                  "multipart/form-data; boundary=\"" + boundary + "\"");
  if (!res) return nlohmann::json{{"transport_error", httplib::to_string(res.error())}};
  auto json = nlohmann::json::parse(res->body, nullptr, false);
  if (json.is_discarded()) return nlohmann::json{{"bad_body", res->body}};
  json["http_status"] = res->status;
  return json;
}

nlohmann::json ApiClient::call(const std::string& op, const std::vector<Part>& own) {
  const std::string ts = signing::currentTimestamp();
  return callWith(op, own, uid_, ts, signing::sign(uid_, ts));
}

nlohmann::json ApiClient::userOf(const nlohmann::json& answer) {
  if (!answer.contains("user") || !answer["user"].is_string()) return nullptr;
  return nlohmann::json::parse(crypto::aesDecode(answer["user"].get<std::string>()), nullptr,
                               false);
}

nlohmann::json ApiClient::signup(const std::string& account, const std::string& password) {
  auto answer = call(op::kUserSignup, {{"account", account}, {"pass", passDigest(password)}});
  const auto user = userOf(answer);
  if (user.is_object()) uid_ = user.value("id", "");
  return answer;
}

nlohmann::json ApiClient::login(const std::string& account, const std::string& password) {
  auto answer = call(op::kUserLogin, {{"account", account}, {"pass", passDigest(password)}});
  const auto user = userOf(answer);
  if (user.is_object()) uid_ = user.value("id", "");
  return answer;
}

}  // namespace velmaro::test
