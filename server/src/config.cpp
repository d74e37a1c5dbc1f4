/*
 * Builds a ServerConfig from four sources in rising priority: the build's defaults, an optional
 * file of key = value lines, secrets in the environment, and the command-line flags. Fields is the
 * one table that maps every name to a setter writing into the config, so flags, file lines and
 * environment values are parsed and range-checked alike. splitFlags only sorts the arguments;
 * readFile and applyFlags push values through Fields; finish checks what the sources gave together
 * and normalizes the paths. parseServerFlags runs the same steps without a file or the
 * environment.
 */
#include "config.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

#include "velmaro/settings.h"

namespace velmaro {
namespace {

// The whole text must be a number: "80 ", "+80", "" and values beyond int all fail.
bool toInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

std::optional<std::string> parseListen(const std::string& value, ServerConfig& c) {
  // Splitting at the last colon handles IPv6: "[::1]:8790" gives host "[::1]", whose brackets are
  // stripped to ::1. A value that starts with the colon has no host and is refused.
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return "--listen wants HOST:PORT";
  int port = 0;
  // Port 0 passes, which asks for a port to be picked.
  if (!toInt(value.substr(colon + 1), port) || port < 0 || port > 65535) {
    return "--listen: bad port";
  }
  std::string host = value.substr(0, colon);
  // The size check needs something between the brackets; "[]" is left as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  c.listenHost = host;
  c.listenPort = port;
  return std::nullopt;
}

// Flags that carry a secret: accepted from the environment, and a reason to
// keep the configuration file to its owner.
constexpr std::array<std::string_view, 5> kSecrets = {"cipher-key", "cipher-iv", "client-salt",
                                                      "smtp-password", "database-password"};

bool isSecret(std::string_view key) {
  return std::find(kSecrets.begin(), kSecrets.end(), key) != kSecrets.end();
}

// A connection string with a password in it ("password=..." or user:password@).
bool holdsPassword(const std::string& url) {
  if (url.find("password=") != std::string::npos) return true;
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const size_t at = url.find('@', scheme);
  return at != std::string::npos && url.find(':', scheme + 3) < at;
}

std::string trim(const std::string& text) {
  // Carriage returns are stripped too, so files with CRLF line ends read the same.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Every flag and what it sets; one table for flags, file and environment.
class Fields {
 public:
  // Each setter holds a reference into c, so a Fields must not outlive the config it was made for.
  explicit Fields(ServerConfig& c) {
    auto text = [](std::string& field) -> Setter {
      return [&field](const std::string& v) -> std::optional<std::string> {
        field = v;
        return std::nullopt;
      };
    };
    auto number = [](int& field, int min, int max) -> Setter {
      return [&field, min, max](const std::string& v) -> std::optional<std::string> {
        // Bounds are inclusive: threads accepts 2 to 1024, so 1 is refused.
        if (!toInt(v, field) || field < min || field > max) return "bad number: " + v;
        return std::nullopt;
      };
    };
    valued_ = {
        {"listen", [&c](const std::string& v) { return parseListen(v, c); }},
        {"data-dir", text(c.dataDir)},
        {"database", text(c.databaseUrl)},
        {"database-password", text(c.databasePassword)},
        {"api-root", text(c.apiRoot)},
        {"public-base-url", text(c.publicBaseUrl)},
        {"cipher-key", text(c.cipherKey)},
        {"cipher-iv", text(c.cipherIv)},
        {"client-salt", text(c.clientSalt)},
        {"smtp-url", text(c.smtpUrl)},
        {"smtp-user", text(c.smtpUser)},
        {"smtp-password", text(c.smtpPassword)},
        {"mail-from", text(c.mailFrom)},
        {"tls-cert", text(c.tlsCert)},
        {"tls-key", text(c.tlsKey)},
        {"threads", number(c.threads, 2, 1024)},
        {"keep-alive-seconds", number(c.keepAliveSeconds, 1, 3600)},
        {"keep-alive-requests", number(c.keepAliveRequests, 1, 1000000)},
        {"db-connections", number(c.dbConnections, 1, 1024)},
        {"max-hashes", number(c.maxConcurrentHashes, 1, 64)},
        {"hash-cost", text(c.hashCost)},
    };
    switches_ = {
        {"sqlite-full-sync", &c.sqliteFullSync}, {"quiet", &c.quiet}, {"time-split", &c.timeSplit}};
  }

  bool knows(const std::string& name) const {
    return valued_.count(name) != 0 || switches_.count(name) != 0;
  }
  bool isSwitch(const std::string& name) const { return switches_.count(name) != 0; }

  // A switch takes true/false (yes/no, on/off, 1/0) in the file, nothing as a flag.
  std::optional<std::string> set(const std::string& name, const std::string& value) {
    if (auto it = switches_.find(name); it != switches_.end()) {
      if (value == "true" || value == "yes" || value == "on" || value == "1") {
        *it->second = true;
      } else if (value == "false" || value == "no" || value == "off" || value == "0") {
        *it->second = false;
      } else {
        return name + " wants true or false";
      }
      return std::nullopt;
    }
    // at throws for a name outside both maps; readFile checks knows first, applyFlags gets only
    // names splitFlags accepted, and the environment loop passes kSecrets names, which all have
    // entries.
    return valued_.at(name)(value);
  }

 private:
  using Setter = std::function<std::optional<std::string>(const std::string&)>;
  std::map<std::string, Setter> valued_;
  std::map<std::string, bool*> switches_;
};

// One flag from the command line with its value already split off; a switch carries "true".
struct Flag {
  std::string name;  // without "--"
  std::string value;
};

// Where the configuration file comes from: --config and --config-origin.
struct FileFlags {
  std::optional<std::string> file;
  std::string origin;
};

// Splits the arguments into flags and the file flags; checks only the shape.
std::optional<std::string> splitFlags(const std::vector<std::string>& args, const Fields& fields,
                                      std::vector<Flag>& flags, FileFlags& files) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only the first = splits, so "--listen=a=b" has the value "a=b". A name without a leading --
    // gives an empty key, which no table knows.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const std::string key = name.rfind("--", 0) == 0 ? name.substr(2) : std::string();
    const bool fileFlag = key == "config" || key == "config-origin";
    if (!fileFlag && !fields.knows(key)) return "unknown flag: " + name;
    // A switch given as --quiet=yes is refused; given as a flag, it becomes "true" and goes
    // through Fields::set like a file value.
    if (fields.isSwitch(key)) {
      if (value) return name + " takes no value";
      flags.push_back({key, "true"});
      continue;
    }
    if (!value) {
      // The next argument is taken as the value whatever it looks like: "--listen --quiet" sets
      // listen to "--quiet".
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (key == "config") {
      files.file = *value;
    } else if (key == "config-origin") {
      files.origin = *value;
    } else {
      flags.push_back({key, *value});
    }
  }
  return std::nullopt;
}

// The value after "=": up to a "#" that starts a word, which begins a
// comment, or the text between double quotes as it is (for a "#" of its own).
std::optional<std::string> readValue(const std::string& text, std::string& value) {
  const std::string rest = trim(text);
  if (!rest.empty() && rest.front() == '"') {
    // Quoted values have no escapes: everything up to the next quote is kept, and only a comment
    // may follow, so key = "a#b" # note gives a#b.
    const size_t close = rest.find('"', 1);
    if (close == std::string::npos) return "unterminated quote";
    const std::string after = trim(rest.substr(close + 1));
    if (!after.empty() && after.front() != '#') return "text after the closing quote";
    value = rest.substr(1, close - 1);
    return std::nullopt;
  }
  size_t comment = rest.find('#');
  // A # counts as a comment only at the start of the value or after a space or tab: "pass#1" stays
  // whole, and "x #c" gives x.
  while (comment != std::string::npos && comment > 0 && rest[comment - 1] != ' ' &&
         rest[comment - 1] != '\t') {
    comment = rest.find('#', comment + 1);
  }
  value = trim(rest.substr(0, comment));
  return std::nullopt;
}

// shownAs: the name the operator knows the file by, for messages and for the
// permission check (a copy handed to the service says nothing of the original).
std::optional<std::string> readFile(const std::string& path, const std::string& shownAs,
                                    Fields& fields, std::vector<std::string>& warnings) {
  std::ifstream in(path);
  if (!in) return "cannot read " + path;
  std::string line;
  std::vector<std::string> secrets;
  // Lines are numbered from 1, and blank or comment lines still count, so messages point at the
  // line as an editor shows it.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = shownAs + ":" + std::to_string(number) + ": ";
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return where + "expected key = value";
    const std::string key = trim(line.substr(0, eq));
    std::string value;
    // The value is parsed before the key is checked, so a bad quote is reported even on a line
    // with an empty key.
    if (auto err = readValue(line.substr(eq + 1), value)) return where + *err;
    if (key.empty()) return where + "expected key = value";
    if (!fields.knows(key)) return where + "unknown key " + key;
    if (auto err = fields.set(key, value)) return where + *err;
    // Names of the secret keys set here are kept for the permission warning, including database
    // when its connection string holds a password.
    if (isSecret(key) || (key == "database" && holdsPassword(value))) secrets.push_back(key);
  }
  // bad() separates a read error from the normal end of the loop, where getline only sets eof and
  // fail.
  if (in.bad()) return "cannot read " + path;
  struct stat info {};
  // The check looks at shownAs, the file the operator edits, and runs only if secrets were found;
  // a failed stat skips the warning. A group-readable or other-readable bit triggers it.
  if (!secrets.empty() && ::stat(shownAs.c_str(), &info) == 0 &&
      (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    std::string names;
    for (const std::string& key : secrets) names += (names.empty() ? "" : ", ") + key;
    warnings.push_back("warning: " + shownAs + " holds secrets (" + names +
                       ") and is readable by others than its owner; chmod 600 " + shownAs);
  }
  return std::nullopt;
}

// Fills in the build's defaults, then checks what the sources gave together.
void startFromBuild(ServerConfig& c) {
  const Settings build = Settings::fromBuild();
  c.cipherKey = build.cipherKey;
  c.cipherIv = build.cipherIv;
  c.clientSalt = build.clientSalt;
  c.publicBaseUrl = build.uploadPublicBaseUrl;
}

std::optional<std::string> finish(ServerConfig& c) {
  // The sizes are string lengths in bytes, taken as given, with no decoding.
  if (c.cipherKey.size() != 16 || c.cipherIv.size() != 16) {
    return "--cipher-key and --cipher-iv must be 16 bytes each";
  }
  if (c.clientSalt.empty()) return "--client-salt must not be empty";
  if (c.hashCost != "interactive" && c.hashCost != "moderate" && c.hashCost != "min") {
    return "--hash-cost must be interactive, moderate or min";
  }
  if (c.tlsCert.empty() != c.tlsKey.empty()) return "--tls-cert and --tls-key go together";
  // Each path gets a leading and a trailing slash: "api" becomes "/api/", and an empty path
  // becomes "/".
  for (std::string* path : {&c.apiRoot, &c.ossPath, &c.filesPath}) {
    if (path->empty() || path->front() != '/') path->insert(0, "/");
    if (path->back() != '/') path->push_back('/');
  }
  // Every base address ends in a slash, and an empty one becomes "/".
  if (c.publicBaseUrl.empty() || c.publicBaseUrl.back() != '/') c.publicBaseUrl.push_back('/');
  return std::nullopt;
}

std::optional<std::string> applyFlags(const std::vector<Flag>& flags, Fields& fields) {
  for (const Flag& flag : flags) {
    // Flags apply in command-line order, so a repeated flag's last value wins; the first error
    // stops the rest.
    if (auto err = fields.set(flag.name, flag.value)) return err;
  }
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
         "  --max-hashes N            password hashes computed at once (default 4)\n"
         "  --hash-cost interactive|moderate|min   Argon2id cost (min is for tests only)\n"
         "  --quiet                   no request log\n"
         "  --time-split              on stopping, the mean time per API request spent in the\n"
         "                            envelope, waiting for a database connection, in SQL and\n"
         "                            in the rest, per operation\n"
         "  --database-password P     PostgreSQL password (or PGPASSWORD)\n"
         "  --config FILE             key = value lines, keys as the flags above without --\n"
         "                            (default /etc/velmaro/server.conf when present)\n"
         "  --config-origin FILE      the file --config is a copy of (as the service manager\n"
         "                            hands it): messages and the permission check name it\n"
         "Flags win over the environment, which wins over the file. Secrets can be given\n"
         "in the environment instead of flags, which any local user can read with ps:\n"
         "VELMARO_CIPHER_KEY, VELMARO_CIPHER_IV, VELMARO_CLIENT_SALT, VELMARO_SMTP_PASSWORD,\n"
         "VELMARO_DATABASE_PASSWORD.\n";
}

std::optional<std::string> parseServerFlags(const std::vector<std::string>& args, ServerConfig& c) {
  startFromBuild(c);
  Fields fields(c);
  std::vector<Flag> flags;
  FileFlags files;
  if (auto err = splitFlags(args, fields, flags, files)) return err;
  // Only flags are read here and no file would ever be read, so the file flags count as unknown.
  if (files.file) return "unknown flag: --config";
  if (!files.origin.empty()) return "unknown flag: --config-origin";
  if (auto err = applyFlags(flags, fields)) return err;
  return finish(c);
}

std::optional<std::string> loadServerConfig(const std::vector<std::string>& args, ServerConfig& c,
                                            std::vector<std::string>& warnings,
                                            const ConfigSources& sources) {
  // Each source overwrites what an earlier one set, which ranks build defaults, file, environment
  // and flags in that order.
  startFromBuild(c);
  Fields fields(c);
  std::vector<Flag> flags;
  FileFlags files;
  if (auto err = splitFlags(args, fields, flags, files)) return err;
  struct stat info {};
  // The default file is used only when no --config was given and the file exists.
  if (!files.file && !sources.defaultFile.empty() &&
      ::stat(sources.defaultFile.c_str(), &info) == 0) {
    files.file = sources.defaultFile;
  }
  if (!files.origin.empty() && !files.file) return "--config-origin goes with --config";
  // Without a file the messages still say where the settings would go.
  c.configFile = !files.origin.empty() ? files.origin : files.file.value_or(sources.defaultFile);
  if (files.file) {
    if (auto err = readFile(*files.file, c.configFile, fields, warnings)) return err;
  }
  for (std::string_view key : kSecrets) {
    std::string name = "VELMARO_";
    // kSecrets holds only lowercase letters and hyphens, so this spelling turns "cipher-key" into
    // VELMARO_CIPHER_KEY.
    for (char ch : key) name.push_back(ch == '-' ? '_' : static_cast<char>(ch - 'a' + 'A'));
    const char* value = sources.environment(name.c_str());
    // An empty environment variable counts as unset.
    if (value != nullptr && *value != '\0') {
      if (auto err = fields.set(std::string(key), value)) return name + ": " + *err;
    }
  }
  // Flags go last, so they override both the file and the environment.
  if (auto err = applyFlags(flags, fields)) return err;
  return finish(c);
}

}  // namespace velmaro
