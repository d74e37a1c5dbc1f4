// Yardstick for the server load figures, not a server: a bare cpp-httplib
// handler that does the envelope work of a signed request (multipart form,
// timestamp window, signature, enciphered user record in a JSON answer) and,
// given --database, one indexed SELECT on PostgreSQL on one of --connections
// connections (16, as the server; 0: one per worker thread) opened at start.
// run.sh measures it beside velmaro-server in the same run, so the ratio holds
// however busy the machine is.
//   bare_handler_yardstick [--database CONNINFO] [--threads N] [--connections N]
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velmaro/crypto.h"
#include "velmaro/request_sign.h"
#include "velmaro/settings.h"

namespace {

PGconn* connect(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = PQprepare(conn, "account", "SELECT account FROM users WHERE id = $1", 1, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (ok) return conn;
  }
  std::fprintf(stderr, "%s", PQerrorMessage(conn));
  std::exit(1);
}

// The plainest sharing: a free list under a mutex; with a count of 0, one
// connection per worker thread instead.
class Connections {
 public:
  Connections(std::string conninfo, size_t count) : conninfo_(std::move(conninfo)), count_(count) {
    for (size_t i = 0; i < count_; ++i) free_.push_back(connect(conninfo_));
  }
  PGconn* take() {
    if (count_ == 0) {
      thread_local PGconn* own = connect(conninfo_);
      return own;
    }
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !free_.empty(); });
    PGconn* c = free_.back();
    free_.pop_back();
    return c;
  }
  void give(PGconn* c) {
    if (count_ == 0) return;
    {
      std::lock_guard lock(mutex_);
      free_.push_back(c);
    }
    available_.notify_one();
  }

 private:
  const std::string conninfo_;
  const size_t count_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> free_;
};

const std::string* field(const std::vector<std::pair<std::string, std::string>>& fields,
                         const char* name) {
  for (const auto& [k, v] : fields) {
    if (k == name) return &v;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string conninfo;
  size_t threads = 128;
  size_t connections = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--database") == 0) conninfo = argv[i + 1];
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--connections") == 0) connections = std::stoul(argv[i + 1]);
  }
  std::unique_ptr<Connections> pool;
  if (!conninfo.empty()) pool = std::make_unique<Connections>(conninfo, connections);
  const velmaro::Settings settings = velmaro::Settings::fromBuild();

  httplib::Server server;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(2);
  int listenFd = -1;
  server.set_socket_options([&listenFd](int fd) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    listenFd = fd;
  });
  server.Post("/api/v1/(.*)", [&](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    std::vector<std::pair<std::string, std::string>> fields;
    reader(
        [&](const httplib::MultipartFormData& part) {
          fields.emplace_back(part.name, std::string());
          return true;
        },
        [&](const char* data, size_t n) {
          fields.back().second.append(data, n);
          return true;
        });
    const std::string* uid = field(fields, "uid");
    const std::string* timestamp = field(fields, "timestamp");
    const std::string* sign = field(fields, "sign");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    nlohmann::json answer{{"succeed", 0}, {"error_desc", "Nosession"}};
    if (uid && timestamp && sign && field(fields, "platform") && field(fields, "device") &&
        field(fields, "version") && timestamp->size() == 10 &&
        std::abs(std::stoll(*timestamp) - now) <= 300 &&
        velmaro::signing::signatureMatches(*sign, *uid, *timestamp, settings.clientSalt,
                                           settings.cipherKey, settings.cipherIv)) {
      std::string account = "bench@example.com";
      bool found = !pool;
      if (pool) {
        PGconn* c = pool->take();
        const char* values[] = {uid->c_str()};
        PGresult* r = PQexecPrepared(c, "account", 1, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
          account = PQgetvalue(r, 0, 0);
          found = true;
        }
        PQclear(r);
        pool->give(c);
      }
      if (found) {
        const nlohmann::json user{{"id", *uid}, {"account", account}};
        answer = {{"succeed", 1},
                  {"error_desc", ""},
                  {"kick_out", 0},
                  {"user",
                   velmaro::crypto::aesEncode(user.dump(), settings.cipherKey, settings.cipherIv)}};
      }
    }
    res.set_content(answer.dump(), "application/json; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  // Same backlog as velmaro-server: the library's 5 drops connections under load.
  if (listenFd >= 0) ::listen(listenFd, 1024);
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
}
