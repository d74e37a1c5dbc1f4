/*
 * Tests loadServerConfig, which merges a config file, some secrets from the environment and
 * command-line flags into a ServerConfig. It returns an error text on failure and collects
 * warnings. The ConfigTest fixture writes numbered files with chosen modes into a temporary
 * directory and gives the loader a fake environment backed by a map. The only outside file read is
 * the shipped packaging file. For secrets the precedence is file, then environment, then flags;
 * for other settings flags override the file. The last test starts the real binary, showing that
 * the key from a file reaches request checking and that a bad file stops startup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "config.h"
#include "test_support.h"

namespace velmaro {
namespace {

// Outcome of one load: error is set only on failure, while config and warnings hold whatever the
// loader filled in.
struct Loaded {
  std::optional<std::string> error;
  ServerConfig config;
  std::vector<std::string> warnings;
};

class ConfigTest : public ::testing::Test {
 protected:
  // Each call makes a fresh name from the counter, so cases in a loop never overwrite each other.
  // chmod after writing sets the exact mode whatever the umask is.
  std::string file(const std::string& text, mode_t mode = 0600) {
    const std::string path = dir_.path() + "/server" + std::to_string(++files_) + ".conf";
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  Loaded load(const std::vector<std::string>& args, const std::string& defaultFile = {}) {
    Loaded out;
    ConfigSources sources;
    sources.defaultFile = defaultFile;
    // Stands in for getenv, returning nullptr for unset names. The returned pointer refers into
    // environment_, which outlives the load call.
    sources.environment = [this](const char* name) -> const char* {
      auto it = environment_.find(name);
      return it == environment_.end() ? nullptr : it->second.c_str();
    };
    out.error = loadServerConfig(args, out.config, out.warnings, sources);
    return out;
  }
  test::TempDir dir_;
  int files_ = 0;
  std::map<std::string, std::string> environment_;
};

TEST_F(ConfigTest, FileGivesEveryFlagByItsNameAndFlagsWin) {
  const std::string path = file(
      "# comment\n\n  listen = 127.0.0.1:9100  \ndata-dir=/var/lib/v\nquiet = yes\n"
      "threads = 8\ncipher-key = 0123456789abcdef\r\nclient-salt = fromfile\n");
  // The flags use both the separate-value form and the name=value form.
  const Loaded loaded = load({"--config", path, "--threads", "16", "--client-salt=fromflag"});
  ASSERT_FALSE(loaded.error) << *loaded.error;
  // The port comes from "listen" despite the surrounding spaces, and the CRLF after cipher-key is
  // not kept in the value.
  EXPECT_EQ(loaded.config.listenPort, 9100);
  EXPECT_EQ(loaded.config.dataDir, "/var/lib/v");
  EXPECT_TRUE(loaded.config.quiet);
  EXPECT_EQ(loaded.config.threads, 16);
  EXPECT_EQ(loaded.config.cipherKey, "0123456789abcdef");
  EXPECT_EQ(loaded.config.clientSalt, "fromflag");
  EXPECT_TRUE(loaded.warnings.empty());
}

TEST_F(ConfigTest, DefaultFileIsReadOnlyWhenPresentAndConfigReplacesIt) {
  const std::string byDefault = file("threads = 5\n");
  EXPECT_EQ(load({}, byDefault).config.threads, 5);
  // A default file that does not exist is skipped silently, leaving the built-in default.
  EXPECT_EQ(load({}, dir_.path() + "/absent.conf").config.threads, ServerConfig{}.threads);
  EXPECT_EQ(load({"--config=" + file("threads = 7\n")}, byDefault).config.threads, 7);
  // A missing file named explicitly by --config is an error, and the error text names the path.
  const Loaded missing = load({"--config", dir_.path() + "/absent.conf"}, byDefault);
  ASSERT_TRUE(missing.error);
  EXPECT_NE(missing.error->find("absent.conf"), std::string::npos);
}

TEST_F(ConfigTest, SecretsComeFromTheEnvironmentBetweenFileAndFlags) {
  environment_ = {{"VELMARO_CIPHER_KEY", "environmentkey16"},
                  {"VELMARO_CIPHER_IV", "environment-iv16"},
                  {"VELMARO_SMTP_PASSWORD", "mailpass"},
                  {"VELMARO_DATABASE_PASSWORD", "pgpass"},
                  {"VELMARO_THREADS", "9"}};
  const Loaded loaded = load({"--config", file("cipher-key = filekey123456789\nthreads = 4\n"),
                              "--cipher-iv", "flag-iv-16-bytes"});
  ASSERT_FALSE(loaded.error) << *loaded.error;
  EXPECT_EQ(loaded.config.cipherKey, "environmentkey16");
  EXPECT_EQ(loaded.config.cipherIv, "flag-iv-16-bytes");
  EXPECT_EQ(loaded.config.smtpPassword, "mailpass");
  EXPECT_EQ(loaded.config.databasePassword, "pgpass");
  EXPECT_EQ(loaded.config.threads, 4) << "only secrets are read from the environment";
}

TEST_F(ConfigTest, BadLinesStopWithTheirLineNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"threads = 4\nlisten 127.0.0.1:1\n", ":2: expected key = value"},
      {"\n\n= 4\n", ":3: expected key = value"},
      {"# ok\nthread = 4\n", ":2: unknown key thread"},
      {"config = /etc/other.conf\n", ":1: unknown key config"},
      {"threads = many\n", ":1: bad number: many"},
      {"quiet = maybe\n", ":1: quiet wants true or false"},
      {"listen = nowhere\n", ":1: --listen wants HOST:PORT"},
  };
  for (const auto& c : cases) {
    const Loaded loaded = load({"--config", file(c.text)});
    ASSERT_TRUE(loaded.error) << c.text;
    EXPECT_NE(loaded.error->find(c.error), std::string::npos) << *loaded.error;
  }
}

TEST_F(ConfigTest, AFileReadableByOthersWarnsOnlyWhenItHoldsASecret) {
  const struct {
    const char* text;
    mode_t mode;
    bool warns;
  } cases[] = {
      {"smtp-password = x\n", 0644, true},
      {"client-salt = abcdefg\n", 0640, true},
      {"database = postgresql://v:secret@db/v\n", 0604, true},
      {"database = host=db password=secret\n", 0644, true},
      {"smtp-password = x\n", 0600, false},
      {"database = postgresql://v@db/v\nthreads = 4\n", 0644, false},
  };
  for (const auto& c : cases) {
    const Loaded loaded = load({"--config", file(c.text, c.mode)});
    ASSERT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(loaded.warnings.size(), c.warns ? 1u : 0u) << c.text;
    if (c.warns) {
      EXPECT_NE(loaded.warnings[0].find("chmod 600"), std::string::npos);
    }
  }
}

TEST_F(ConfigTest, AHashThatStartsAWordStartsAComment) {
  const struct {
    const char* line;
    const char* dataDir;
  } cases[] = {
      {"data-dir = /var/lib/velmaro   # where the database goes", "/var/lib/velmaro"},
      {"data-dir = /var/lib/velmaro\t# tab before the comment", "/var/lib/velmaro"},
      {"data-dir = /srv/a#b", "/srv/a#b"},
      {"data-dir = \"/srv/x #1\"  # quoted: taken as it is", "/srv/x #1"},
      {"data-dir = \"/srv/quoted\"", "/srv/quoted"},
  };
  for (const auto& c : cases) {
    const Loaded loaded = load({"--config", file(std::string(c.line) + "\n")});
    ASSERT_FALSE(loaded.error) << c.line << ": " << *loaded.error;
    EXPECT_EQ(loaded.config.dataDir, c.dataDir) << c.line;
  }
  // Secrets follow the same rule: the # within abc#def stays, and the comment after the space is
  // dropped.
  const Loaded secret = load({"--config", file("client-salt = abc#def # the salt\n")});
  ASSERT_FALSE(secret.error) << *secret.error;
  EXPECT_EQ(secret.config.clientSalt, "abc#def");
  const Loaded open = load({"--config", file("threads = 4\ndata-dir = \"/srv/x\n")});
  ASSERT_TRUE(open.error);
  EXPECT_NE(open.error->find(":2: unterminated quote"), std::string::npos) << *open.error;
}

TEST_F(ConfigTest, TheShippedFileNamesTheServicesDataFolderAbsolutely) {
  // admin reads the same file from any folder: a relative data-dir would be
  // another database for each.
  const std::string shipped = VELMARO_SOURCE_DIR "/packaging/server.conf";
  const Loaded loaded = load({"--config", shipped});
  ASSERT_FALSE(loaded.error) << *loaded.error;
  // Where the service kept its database when the file named no data-dir
  // (./data in its state directory): an upgrade keeps finding it.
  EXPECT_EQ(loaded.config.dataDir, "/var/lib/velmaro/data");
  EXPECT_EQ(loaded.config.listenHost, "127.0.0.1");
}

TEST_F(ConfigTest, TheOriginalFileIsTheOneCheckedAndNamed) {
  // The service manager hands the service a copy only it can read; the
  // operator edits the original, and only its mode says whether others can.
  const std::string text = "threads = 4\nsmtp-password = x\n";
  const struct {
    mode_t copy;
    mode_t origin;
    bool warns;
  } cases[] = {{0400, 0644, true}, {0644, 0600, false}, {0400, 0600, false}};
  for (const auto& c : cases) {
    const std::string copy = file(text, c.copy);
    const std::string origin = file(text, c.origin);
    const Loaded loaded = load({"--config", copy, "--config-origin", origin});
    ASSERT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(loaded.config.configFile, origin);
    ASSERT_EQ(loaded.warnings.size(), c.warns ? 1u : 0u) << c.copy << " " << c.origin;
    if (c.warns) {
      EXPECT_NE(loaded.warnings[0].find("chmod 600 " + origin), std::string::npos);
    }
  }
  const std::string origin = file("");
  const Loaded bad = load({"--config", file("threads = 4\nnonsense\n"), "--config-origin", origin});
  ASSERT_TRUE(bad.error);
  // Parse errors also name the original path, not the copy that was read.
  EXPECT_EQ(bad.error->rfind(origin + ":2: expected key = value", 0), 0u) << *bad.error;
  // --config-origin without --config is an error.
  EXPECT_TRUE(load({"--config-origin", origin}).error);
}

TEST_F(ConfigTest, TheServerTakesItsKeyFromItsFileAndRefusesABadOne) {
  // The test client signs with the build's key: a server keyed from its file
  // refuses it, one whose file names no key accepts it.
  const struct {
    const char* text;
    int succeed;
  } files[] = {{"cipher-key = 0123456789abcdef\n", 0}, {"quiet = true\n", 1}};
  for (const auto& f : files) {
    // Each server gets its own data directory, with the expected succeed value used as the suffix.
    test::ServerProcess server(dir_.path() + "/data" + std::to_string(f.succeed), "",
                               {"--config", file(f.text)});
    ASSERT_TRUE(server.start());
    test::ApiClient client(server.port());
    EXPECT_EQ(client.signup("config@example.com", "pw").value("succeed", -1), f.succeed) << f.text;
    server.stop();
  }

  const std::string bad = file("threads = 4\nnonsense\n");
  // The server binary and file path are passed to sh as $0 and $1 so they need no quoting, and
  // 2>&1 captures stderr. A bad file must end the process with status 2 and print path:line.
  const auto run =
      test::runCommand({"/bin/sh", "-c", "\"$0\" --config \"$1\" --listen 127.0.0.1:0 2>&1",
                        test::ServerProcess::binary(), bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(bad + ":2: expected key = value"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velmaro
