/*
 * Test harness support. PgCluster finds an installed PostgreSQL, initialises a cluster as the
 * `postgres` user in a temporary directory, starts it on a loopback port, and creates a fresh
 * database per request; its destructor stops the server and deletes the directory. SuitePgCluster
 * starts at most one cluster per suite, on first request. ApiClient plays the client: it appends
 * six common fields to each call's own fields, signs them with the build's salt and cipher, and
 * posts a multipart form to `/api/v1/<op>`. It turns transport errors, unparseable bodies and
 * bodies that differ from the JSON library's own output into marker objects; signup and login
 * remember the decoded user id that later calls sign with.
 */
#include "test_support.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/http_test_server.h"
#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"
#include "velmaro/settings.h"

namespace velmaro::test {

namespace fs = std::filesystem;

namespace op = velmaro::protocol::op;

// ---- PostgreSQL ---------------------------------------------------------------

std::unique_ptr<PgCluster> PgCluster::start() {
  // The constructor is private, so `make_unique` cannot reach it. A failed `run` drops the object,
  // and the destructor cleans up whatever was already made.
  std::unique_ptr<PgCluster> cluster(new PgCluster());
  if (!cluster->run()) return nullptr;
  return cluster;
}

bool PgCluster::run() {
  // The first of these versions whose `initdb` exists is used, so 15 is preferred, then 16, 17, 14
  // and 13.
  for (const char* v : {"15", "16", "17", "14", "13"}) {
    const std::string candidate = std::string("/usr/lib/postgresql/") + v + "/bin";
    if (fs::exists(candidate + "/initdb")) {
      bin_ = candidate;
      break;
    }
  }
  const passwd* pg = getpwnam("postgres");
  // Running commands as `postgres` through runuser needs root, so without root, an install or that
  // account, `start` returns null.
  if (bin_.empty() || !pg || geteuid() != 0) return false;
  std::string tmpl = (fs::temp_directory_path() / "velmaro-pg-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the string's own writable buffer is passed.
  if (!mkdtemp(tmpl.data())) return false;
  dir_ = tmpl;
  // `initdb` runs as `postgres` and must be able to create `data` inside this directory.
  if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) return false;
  const std::string data = dir_ + "/data";
  // -N skips syncing to disk, and -A trust lets loopback and socket connections in without a
  // password.
  if (runCommand({"runuser", "-u", "postgres", "--", bin_ + "/initdb", "-N", "-A", "trust", "-U",
                  "postgres", "-D", data})
          .status != 0) {
    return false;
  }
  // The unix socket is placed in the private directory, so only the TCP port is shared with the
  // host.
  port_ = HttpTestServer::closedPort();
  const std::string options = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) +
                              " -c unix_socket_directories=" + dir_ +
                              " -c fsync=off -c max_connections=300";
  // -w makes pg_ctl return only once the server accepts connections, so `createDatabase` can
  // connect at once.
  if (runCommand({"runuser", "-u", "postgres", "--", bin_ + "/pg_ctl", "-D", data, "-l",
                  dir_ + "/log", "-o", options, "-w", "start"})
          .status != 0) {
    return false;
  }
  running_ = true;
  return true;
}

PgCluster::~PgCluster() {
  // An immediate stop is sent only when the start succeeded; the directory is removed even after a
  // partial setup.
  if (running_) {
    runCommand({"runuser", "-u", "postgres", "--", bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m",
                "immediate", "stop"});
  }
  if (!dir_.empty()) {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string PgCluster::createDatabase() {
  // The process id plus a per-cluster counter gives each call a new name, e.g. `velmaro_4242_1`,
  // then `velmaro_4242_2`.
  const std::string name =
      "velmaro_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  const std::string base = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres";
  // The new database is created from the built-in `postgres` database over TCP.
  if (runCommand({bin_ + "/psql", base + " dbname=postgres", "-q", "-c", "CREATE DATABASE " + name})
          .status != 0) {
    throw std::runtime_error("CREATE DATABASE failed");
  }
  return base + " dbname=" + name;
}

PgCluster* SuitePgCluster::get() {
  // `tried_` is set before starting, so a cluster that fails to start leaves `get` returning null
  // without retrying.
  if (!tried_) {
    tried_ = true;
    cluster_ = PgCluster::start();
  }
  return cluster_.get();
}

void SuitePgCluster::stop() {
  cluster_.reset();
  // Clearing `tried_` lets a later suite's `get` start a new cluster.
  tried_ = false;
}

// ---- client --------------------------------------------------------------------

ApiClient::ApiClient(int port, std::string device)
    : port_(port), device_(std::move(device)), http_("127.0.0.1", port) {
  http_.set_read_timeout(30, 0);
  http_.set_keep_alive(true);
}

std::string ApiClient::passDigest(const std::string& password) {
  // The password is sent as the MD5 of the build's client salt followed by the password.
  return crypto::md5Encode(Settings::fromBuild().clientSalt + password);
}

std::string ApiClient::sign(const std::string& uid, const std::string& timestamp) {
  const Settings& build = Settings::fromBuild();
  return signing::sign(uid, timestamp, build.clientSalt, Cipher(build));
}

// Each part becomes a boundary line, a form-data header with an optional filename and octet-stream
// type, a blank line, the value and CRLF. A closing `--boundary--` ends the body, e.g. part
// {"a","1"} with boundary "b" gives `--b\r\nContent-Disposition: form-data;
// name="a"\r\n\r\n1\r\n--b--\r\n`.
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
  // The call's own fields come first and the common ones after, the order the signature and server
  // parsing are exercised with.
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
  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  auto json = nlohmann::json::parse(res->body, nullptr, false);
  if (json.is_discarded()) return nlohmann::json{{"bad_body", res->body}};
  // Some answers are written without the JSON library; every answer must still
  // be the very text it would write (keys sorted, same escapes).
  if (json.dump() != res->body) return nlohmann::json{{"not_as_the_library_writes", res->body}};
  // `http_status` is added after the byte-for-byte comparison, so it never affects that check.
  json["http_status"] = res->status;
  return json;
}

nlohmann::json ApiClient::call(const std::string& op, const std::vector<Part>& own) {
  const std::string ts = signing::currentTimestamp();
  // Each call signs a fresh timestamp with the current `uid_`, which is empty before a signup or
  // login sets it.
  return callWith(op, own, uid_, ts, sign(uid_, ts));
}

nlohmann::json ApiClient::userOf(const nlohmann::json& answer) {
  // A missing or non-string `user` gives a JSON null, which the callers' `is_object` test rejects.
  if (!answer.contains("user") || !answer["user"].is_string()) return nullptr;
  return nlohmann::json::parse(
      Cipher(Settings::fromBuild()).decode(answer["user"].get<std::string>()), nullptr, false);
}

nlohmann::json ApiClient::signup(const std::string& account, const std::string& password) {
  auto answer = call(op::kUserSignup, {{"account", account}, {"pass", passDigest(password)}});
  const auto user = userOf(answer);
  // `uid_` changes only when the decoded user is an object; a failed signup keeps the previous id.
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
