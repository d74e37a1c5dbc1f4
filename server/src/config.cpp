#include "config.h"

#include <charconv>
#include <functional>
#include <map>

#include "velmaro/settings.h"

namespace velmaro {
namespace {

bool toInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

std::optional<std::string> parseListen(const std::string& value, ServerConfig& c) {
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return "--listen wants HOST:PORT";
  int port = 0;
  if (!toInt(value.substr(colon + 1), port) || port < 0 || port > 65535) {
    return "--listen: bad port";
  }
  std::string host = value.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  c.listenHost = host;
  c.listenPort = port;
  return std::nullopt;
}

}  // namespace

std::string serverFlagsHelp() {
  return "  --listen HOST:PORT        address to serve on (default 127.0.0.1:8790; port 0 picks "
         "one)\n"
         "  --data-dir DIR            data folder: SQLite database, mail outbox (default ./data)\n"
         "  --database URL            postgresql://... to use PostgreSQL instead of SQLite\n"
         "  --sqlite-full-sync        fsync every commit (survives power loss, not only crashes)\n"
         "  --api-root PATH           API root (default /api/v1/)\n"
         "  --public-base-url URL     address under which uploads are served (default: build's)\n"
         "  --cipher-key K --cipher-iv V --client-salt S   shared secrets (default: build's)\n"
         "  --smtp-url URL --smtp-user U --smtp-password P --mail-from ADDR   mail relay\n"
         "  --tls-cert FILE --tls-key FILE   serve HTTPS\n"
         "  --threads N               worker threads, one per open connection (default 128)\n"
         "  --keep-alive-seconds N    idle keep-alive time-out (default 2)\n"
         "  --keep-alive-requests N   requests per connection before it is closed (default 1000)\n"
         "  --db-connections N        database connections per process (default: SQLite one per\n"
         "                            thread, PostgreSQL 16)\n"
         "  --max-hashes N            password hashes computed at once (default 2)\n"
         "  --hash-cost interactive|moderate|min   Argon2id cost (min is for tests only)\n"
         "  --quiet                   no request log\n";
}

std::optional<std::string> parseServerFlags(const std::vector<std::string>& args, ServerConfig& c) {
  const Settings build = Settings::fromBuild();
  c.cipherKey = build.cipherKey;
  c.cipherIv = build.cipherIv;
  c.clientSalt = build.clientSalt;
  c.publicBaseUrl = build.uploadPublicBaseUrl;

  using Setter = std::function<std::optional<std::string>(const std::string&)>;
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string& v) -> std::optional<std::string> {
      field = v;
      return std::nullopt;
    };
  };
  auto number = [](int& field, int min, int max) -> Setter {
    return [&field, min, max](const std::string& v) -> std::optional<std::string> {
      if (!toInt(v, field) || field < min || field > max) return "bad number: " + v;
      return std::nullopt;
    };
  };
  const std::map<std::string, Setter> valued = {
      {"--listen", [&c](const std::string& v) { return parseListen(v, c); }},
      {"--data-dir", text(c.dataDir)},
      {"--database", text(c.databaseUrl)},
      {"--api-root", text(c.apiRoot)},
      {"--public-base-url", text(c.publicBaseUrl)},
      {"--cipher-key", text(c.cipherKey)},
      {"--cipher-iv", text(c.cipherIv)},
      {"--client-salt", text(c.clientSalt)},
      {"--smtp-url", text(c.smtpUrl)},
      {"--smtp-user", text(c.smtpUser)},
      {"--smtp-password", text(c.smtpPassword)},
      {"--mail-from", text(c.mailFrom)},
      {"--tls-cert", text(c.tlsCert)},
      {"--tls-key", text(c.tlsKey)},
      {"--threads", number(c.threads, 2, 1024)},
      {"--keep-alive-seconds", number(c.keepAliveSeconds, 1, 3600)},
      {"--keep-alive-requests", number(c.keepAliveRequests, 1, 1000000)},
      {"--db-connections", number(c.dbConnections, 1, 1024)},
      {"--max-hashes", number(c.maxConcurrentHashes, 1, 64)},
      {"--hash-cost", text(c.hashCost)},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "--sqlite-full-sync" && !value) {
      c.sqliteFullSync = true;
      continue;
    }
    if (name == "--quiet" && !value) {
      c.quiet = true;
      continue;
    }
    auto it = valued.find(name);
    if (it == valued.end()) return "unknown flag: " + name;
    if (!value) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (auto err = it->second(*value)) return err;
  }
  if (c.cipherKey.size() != 16 || c.cipherIv.size() != 16) {
    return "--cipher-key and --cipher-iv must be 16 bytes each";
  }
  if (c.clientSalt.empty()) return "--client-salt must not be empty";
  if (c.hashCost != "interactive" && c.hashCost != "moderate" && c.hashCost != "min") {
    return "--hash-cost must be interactive, moderate or min";
  }
  if (c.tlsCert.empty() != c.tlsKey.empty()) return "--tls-cert and --tls-key go together";
  for (std::string* path : {&c.apiRoot, &c.ossPath, &c.filesPath}) {
    if (path->empty() || path->front() != '/') path->insert(0, "/");
    if (path->back() != '/') path->push_back('/');
  }
  if (c.publicBaseUrl.empty() || c.publicBaseUrl.back() != '/') c.publicBaseUrl.push_back('/');
  return std::nullopt;
}

}  // namespace velmaro
