// What the server says and refuses before it serves: published secrets,
// addresses only this machine reaches, mail that is not sent, TLS files that
// do not load, and the readiness it reports to the service manager; and
// `admin`, which must work on the service's own database or on none.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config.h"
#include "startup_checks.h"
#include "support/wait.h"
#include "test_support.h"
#include "velmaro/settings.h"

namespace velmaro::test {
namespace {

namespace fs = std::filesystem;

// Used while polling a log that may not exist yet; the text is then empty.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A server started by a test, ended with it whatever the test's outcome.
struct Spawned {
  explicit Spawned(pid_t started) : pid(started) {}
  ~Spawned() { terminate(pid); }
  // Copying is deleted so that only one object ever ends a given process.
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  pid_t pid;
};

// The server's output, standard error included, when it ends by itself.
CommandResult runServer(const std::vector<std::string>& flags) {
  // The shell runs $0, the binary, with the flags as "$@", and folds standard error into standard
  // output so run.out holds both.
  std::vector<std::string> argv = {"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1", ServerProcess::binary()};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return runCommand(argv);
}

ServerConfig configured(const std::vector<std::string>& flags) {
  ServerConfig config;
  std::vector<std::string> warnings;
  ConfigSources sources;
  sources.defaultFile = "/etc/velmaro/server.conf";
  // Every environment lookup returns null, so the real environment of the test run cannot change
  // the configuration.
  sources.environment = [](const char*) -> const char* { return nullptr; };
  // The file is never read: --config names an empty one.
  const auto error = loadServerConfig(flags, config, warnings, sources);
  // gtest evaluates *error only when the check fails, and only then does error hold a value.
  EXPECT_FALSE(error) << *error;
  return config;
}

TEST(StartupChecks, LoopbackIsThisMachineOnly) {
  // All of 127/8 counts, as does the IPv4-mapped form.
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "::", "192.0.2.1", "example.org", "128.0.0.1", ""}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(StartupChecks, PublishedSecretsAreRefusedOffLoopbackAndWarnedOnIt) {
  const std::vector<std::string> own = {"--cipher-key",     "deployment-key16", "--cipher-iv",
                                        "deployment-iv-16", "--client-salt",    "deploys"};
  const std::vector<std::string> relay = {"--smtp-url", "smtps://mail.example.org:465",
                                          "--public-base-url", "https://files.example.org/f/"};
  // On loopback the build's secrets only warn, while off loopback they are refused; setting
  // client-salt alone is still refused, so all three must be set. Without public-base-url, a
  // public listener warns about the build's loopback upload URL. The "/./" in the data dir shows
  // that the outbox path in the warning is normalised.
  const struct {
    std::string listen;
    std::vector<std::string> secrets;  // empty: the build's, here the development values
    std::vector<std::string> more;
    bool refused;
    std::vector<std::string> warnings;  // a part of each warning, in order
  } cases[] = {
      {"127.0.0.1:8790", {}, relay, false, {"cipher-key, cipher-iv and client-salt are the"}},
      {"[::1]:8790", {}, relay, false, {"development values"}},
      {"0.0.0.0:8790", {}, relay, true, {}},
      {"192.0.2.1:8790", {"--client-salt", "deploys"}, relay, true, {}},
      {"0.0.0.0:8790", own, relay, false, {}},
      {"127.0.0.1:8790", own, relay, false, {}},
      {"0.0.0.0:8790",
       own,
       {"--smtp-url", "smtps://mail.example.org:465"},
       false,
       {"public-base-url " + Settings::fromBuild().uploadPublicBaseUrl + " is a loopback address"}},
      {"127.0.0.1:8790", own, {"--smtp-url", "smtps://mail.example.org:465"}, false, {}},
      {"127.0.0.1:8790",
       own,
       {"--data-dir", "/srv/v/./data"},
       false,
       {"no mail relay (smtp-url in /etc/velmaro/server.conf): mails such as verification codes "
        "are not sent but written to /srv/v/data/outbox"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> flags = {"--listen", c.listen};
    flags.insert(flags.end(), c.secrets.begin(), c.secrets.end());
    flags.insert(flags.end(), c.more.begin(), c.more.end());
    const ServerConfig config = configured(flags);
    std::vector<std::string> warnings;
    const auto refusal = checkDeployment(config, warnings);
    // A refusal must name the configuration file, the three settings and the development values.
    ASSERT_EQ(refusal.has_value(), c.refused) << c.listen << " " << refusal.value_or("");
    if (refusal) {
      for (const char* part : {"/etc/velmaro/server.conf", "cipher-key, cipher-iv and client-salt",
                               "development value"}) {
        EXPECT_NE(refusal->find(part), std::string::npos) << *refusal;
      }
      continue;
    }
    // The warnings must match in count and in order, each one containing its expected part.
    ASSERT_EQ(warnings.size(), c.warnings.size())
        << c.listen << " " << testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
    }
  }
}

TEST(StartupChecks, TheServerRefusesPublishedSecretsOffLoopbackBeforeItBinds) {
  // 192.0.2.1 belongs to no machine: nothing is ever bound or reached there.
  TempDir dir;
  const std::string conf = dir.path() + "/server.conf";
  // A non-loopback address with no secrets set, so the server must refuse before it binds.
  std::ofstream(conf) << "listen = 192.0.2.1:8790\ndata-dir = " << dir.path() << "/data\n";
  const CommandResult run = runServer({"--config", conf});
  // A refusal exits with 2, while the TLS failures below exit with 1.
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("refusing to serve on 192.0.2.1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("set cipher-key, cipher-iv and client-salt in " + conf), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("cannot listen"), std::string::npos) << run.out;
  // The data directory was never created, so the refusal came before anything was written.
  EXPECT_FALSE(fs::exists(dir.path() + "/data"));
}

TEST(StartupChecks, OnLoopbackTheServerStartsAndWarnsOnce) {
  TempDir dir;
  const std::string log = dir.path() + "/log";
  const Spawned server(spawn({ServerProcess::binary(), "--listen", "127.0.0.1:0", "--hash-cost",
                              "min", "--data-dir", dir.path() + "/data"},
                             -1, log));
  ASSERT_GT(server.pid, 0);
  ASSERT_TRUE(waitUntil([&] { return readText(log).find("listening on") != std::string::npos; }))
      << readText(log);
  const std::string out = readText(log);
  // Each warning appears exactly once in the log.
  EXPECT_EQ(occurrences(out, "development values"), 1u) << out;
  EXPECT_EQ(occurrences(out, "no mail relay"), 1u) << out;
  EXPECT_NE(out.find(dir.path() + "/data/outbox"), std::string::npos) << out;
}

class TlsFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Two separate self-signed pairs, so b.key belongs to a different certificate than a.crt;
    // openssl has to be on PATH.
    for (const std::string name : {"a", "b"}) {
      const CommandResult made =
          runCommand({"/bin/sh", "-c",
                      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                      "-keyout \"$0.key\" -out \"$0.crt\" 2>/dev/null",
                      path(name)});
      ASSERT_EQ(made.status, 0);
    }
    // A certificate header followed by a body that cannot be read.
    std::ofstream(path("garbage.pem")) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  TempDir dir_;
};

TEST_F(TlsFiles, AFileThatDoesNotLoadIsNamedInsteadOfTheAddress) {
  const struct {
    std::string cert;
    std::string key;
    std::string says;
  } cases[] = {
      {path("absent.crt"), path("a.key"), "cannot load the TLS certificate " + path("absent.crt")},
      {path("garbage.pem"), path("a.key"),
       "cannot load the TLS certificate " + path("garbage.pem")},
      {path("a.crt"), path("absent.key"), "cannot load the TLS key " + path("absent.key")},
      {path("a.crt"), path("a.crt"), "cannot load the TLS key " + path("a.crt")},
      {path("a.crt"), path("b.key"),
       "the TLS key " + path("b.key") + " does not belong to the certificate " + path("a.crt")},
  };
  // checkTlsFiles gives nullopt for a matching pair and a message otherwise; the server exits 1
  // with the same message and never tries to listen.
  for (const auto& c : cases) {
    EXPECT_NE(checkTlsFiles(c.cert, c.key).value_or("").find(c.says), std::string::npos) << c.says;
    const CommandResult run = runServer({"--listen", "127.0.0.1:0", "--data-dir", path("data"),
                                         "--tls-cert", c.cert, "--tls-key", c.key});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cannot listen"), std::string::npos) << run.out;
  }
  EXPECT_EQ(checkTlsFiles(path("a.crt"), path("a.key")), std::nullopt);
}

// A service manager's end of NOTIFY_SOCKET.
class NotifySocket {
 public:
  // The path is copied up to sun_path's size minus one, so the zeroed address keeps its
  // terminator. The receive timeout keeps only whole seconds of kPatienceMs. NOTIFY_SOCKET is set
  // so that a server spawned afterwards inherits it.
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval patience{kPatienceMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  // Unsetting the variable keeps servers started by later tests from notifying a closed socket.
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  std::string receive() {
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A timeout or error gives an empty string, which fails the equality checks.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

// True only if something accepts TCP connections on that loopback port.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

TEST(ServiceManager, ReadinessComesOnceThePortIsBoundAndStoppingOnSigterm) {
  TempDir dir;
  NotifySocket manager(dir.path() + "/notify");
  ASSERT_TRUE(manager.bound());
  const Spawned server(spawn({ServerProcess::binary(), "--listen", "127.0.0.1:0", "--hash-cost",
                              "min", "--quiet", "--data-dir", dir.path() + "/data"},
                             -1, dir.path() + "/log"));
  ASSERT_GT(server.pid, 0);
  const std::string ready = manager.receive();
  // rfind with position 0 is a starts-with test.
  ASSERT_EQ(ready.rfind("READY=1\nSTATUS=listening on 127.0.0.1:", 0), 0u) << ready;
  // The port is what follows the last colon in the status line.
  const int port = std::stoi(ready.substr(ready.rfind(':') + 1));
  EXPECT_TRUE(accepts(port)) << "readiness before the port was bound";
  ::kill(server.pid, SIGTERM);
  // SIGTERM must produce STOPPING=1 before the server ends.
  EXPECT_EQ(manager.receive(), "STOPPING=1");
}

TEST(ServiceManager, NoNotifySocketNoMessageAndABadOneDoesNotStopTheServer) {
  TempDir dir;
  ::setenv("NOTIFY_SOCKET", (dir.path() + "/nobody-listens").c_str(), 1);
  ServerProcess server(dir.path() + "/data");
  // Nothing listens at this socket path, and the start must still succeed; the variable is unset
  // right away so only this server sees it.
  const bool started = server.start();
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_TRUE(started);
}

class AdminTest : public testing::Test {
 public:
  static void TearDownTestSuite() { postgres_.stop(); }

 protected:
  CommandResult admin(std::vector<std::string> args) {
    // The shell folds standard error into the output, as in runServer.
    args.insert(args.begin(),
                {"/bin/sh", "-c", "\"$0\" admin \"$@\" 2>&1", ServerProcess::binary()});
    return runCommand(args);
  }
  inline static SuitePgCluster postgres_;
  TempDir dir_;
};

TEST_F(AdminTest, RefusesToCreateADatabaseThatDoesNotExist) {
  const std::string data = dir_.path() + "/data";
  const std::vector<std::vector<std::string>> commands = {
      {"publish-update", "--url", "https://example.org/dl"},
      {"withdraw-update"},
      {"kick", "nobody@example.com"},
      {"list-accounts"}};
  // Each command points at a data directory that does not exist.
  for (auto args : commands) {
    args.insert(args.end(), {"--data-dir", data});
    const CommandResult run = admin(args);
    EXPECT_EQ(run.status, 1) << args[0] << ": " << run.out;
    EXPECT_NE(run.out.find("no database at " + data + "/velmaro.db"), std::string::npos) << run.out;
    // No "published" text, so publish-update did nothing.
    EXPECT_EQ(run.out.find("published"), std::string::npos) << run.out;
  }
  // The refused commands created no directory.
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(AdminTest, RefusesAPostgresDatabaseWithoutTheServicesTables) {
  PgCluster* pg = postgres_.get();
  if (!pg) GTEST_SKIP() << "PostgreSQL cannot be started here (needs root and initdb)";
  const std::string database = pg->createDatabase();
  // A fresh database without the service's tables is refused rather than filled.
  const CommandResult run = admin({"list-accounts", "--database", database});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("holds no Velmaro tables"), std::string::npos) << run.out;
  // Once the service made its tables, the same command works.
  ServerProcess server(dir_.path() + "/data", database);
  ASSERT_TRUE(server.start());
  EXPECT_EQ(admin({"list-accounts", "--database", database}).status, 0);
}

TEST_F(AdminTest, ReadsTheServicesConfigurationFromAnyFolder) {
  const std::string conf = dir_.path() + "/server.conf";
  // The data dir is absolute, and the text after "#" is a comment in the configuration file.
  std::ofstream(conf) << "data-dir = " << dir_.path() << "/service   # absolute, as shipped\n"
                      << "hash-cost = min\n";
  ServerProcess service(dir_.path() + "/service", "", {"--config", conf});
  ASSERT_TRUE(service.start());
  ApiClient(service.port()).signup("admin-reads@example.com", "pw");
  service.stop();
  const CommandResult run =
      runCommand({"/bin/sh", "-c", "cd / && \"$0\" admin list-accounts --config \"$1\"",
                  ServerProcess::binary(), conf});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("admin-reads@example.com"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velmaro::test
