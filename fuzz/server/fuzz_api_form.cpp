// Every API operation with arbitrary fields behind a valid envelope, on a real
// SQLite database: the service must answer a JSON object and never crash.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "api_service.h"
#include "db/sql.h"
#include "mailer.h"
#include "password_hasher.h"
#include "store.h"
#include "velmaro/request_sign.h"

namespace {

struct World {
  velmaro::ServerConfig config;
  std::unique_ptr<velmaro::db::Database> db;
  std::unique_ptr<velmaro::Store> store;
  std::unique_ptr<velmaro::PasswordHasher> hasher;
  std::unique_ptr<velmaro::Mailer> mailer;
  std::unique_ptr<velmaro::ApiService> api;
  std::string uid;

  World() {
    if (sodium_init() < 0) __builtin_trap();
    velmaro::parseServerFlags({"--hash-cost", "min"}, config);
    char tmpl[] = "/tmp/velmaro-fuzz-XXXXXX";
    config.dataDir = mkdtemp(tmpl);
    db = velmaro::db::openSqlite(config.dataDir + "/velmaro.db", 1, false);
    velmaro::db::migrate(*db);
    store = std::make_unique<velmaro::Store>(*db);
    hasher = std::make_unique<velmaro::PasswordHasher>("min", 1, 1);
    mailer = std::make_unique<velmaro::Mailer>(config);
    api = std::make_unique<velmaro::ApiService>(config, *store, *hasher, *mailer);
    uid = "00112233445566778899aabbccddeeff";
    store->createUser({uid, "fuzz@example.com", "x"}, 0);
  }
};

constexpr const char* kOps[] = {"user/signup",
                                "user/login",
                                "user/verify_code",
                                "user/reset_pass",
                                "user/check",
                                "user/delete_account",
                                "sts_token",
                                "my_channel_list/list",
                                "my_channel_list/delete",
                                "my_channel_list/add_from_url",
                                "my_channel_list/add_from_file",
                                "my_channel_list/add_from_share",
                                "my_channel_list/edit_name",
                                "my_channel_list/edit_from_file",
                                "my_channel_list/check_file_md5",
                                "no/such"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2) return 0;
  const std::string op = kOps[data[0] % std::size(kOps)];
  const bool signedIn = data[1] & 1;
  const bool deleteAccount = op == "user/delete_account";
  // The rest is "name=value" pairs separated by NUL bytes.
  velmaro::Form form;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  while (!rest.empty() && form.fields.size() < 16) {
    const size_t end = rest.find('\0');
    const std::string_view item = rest.substr(0, end);
    const size_t eq = item.find('=');
    form.fields.emplace_back(std::string(item.substr(0, eq)),
                             eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::string uid = signedIn && !deleteAccount ? world.uid : "";
  const std::string ts = velmaro::signing::currentTimestamp();
  if (!(data[1] & 2)) {
    form.fields.emplace_back("platform", "windows");
    form.fields.emplace_back("uid", uid);
    form.fields.emplace_back("device", "fuzz");
    form.fields.emplace_back("version", "1");
    form.fields.emplace_back("timestamp", ts);
    form.fields.emplace_back(
        "sign", velmaro::signing::sign(uid, ts, world.config.clientSalt, world.config.cipherKey,
                                       world.config.cipherIv));
  }
  velmaro::RequestInfo info{"127.0.0.1", velmaro::Lang::En, std::stoll(ts)};
  const auto answer = world.api->handle(op, form, info);
  if (!answer.is_object() || !answer.contains("succeed") || !answer.contains("error_desc")) {
    __builtin_trap();
  }
  return 0;
}
