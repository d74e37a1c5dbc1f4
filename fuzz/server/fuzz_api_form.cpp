// Every API operation with arbitrary fields behind a valid envelope, on a real
// SQLite database: the service must answer a JSON object and never crash.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server_root.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"

namespace {

namespace field = velmaro::protocol::field;

struct World {
  std::unique_ptr<velmaro::ServerRoot> root;
  std::string uid = "00112233445566778899aabbccddeeff";

  World() {
    if (sodium_init() < 0) __builtin_trap();
    velmaro::ServerConfig config;
    velmaro::parseServerFlags({"--hash-cost", "min", "--db-connections", "1"}, config);
    char tmpl[] = "/tmp/velmaro-fuzz-XXXXXX";
    config.dataDir = mkdtemp(tmpl);
    root = std::make_unique<velmaro::ServerRoot>(config);
    root->store().createUser({uid, "fuzz@example.com", "x"}, 0);
  }
};

// Every operation, and one the server does not know.
constexpr size_t kOpCount = velmaro::protocol::kOperations.size() + 1;
std::string operation(uint8_t pick) {
  const size_t i = pick % kOpCount;
  return i < velmaro::protocol::kOperations.size() ? std::string(velmaro::protocol::kOperations[i])
                                                   : std::string("no/such");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2) return 0;
  const std::string op = operation(data[0]);
  const bool signedIn = data[1] & 1;
  const bool deleteAccount = op == velmaro::protocol::op::kUserDeleteAccount;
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
    form.fields.emplace_back(field::kPlatform, "windows");
    form.fields.emplace_back(field::kUid, uid);
    form.fields.emplace_back(field::kDevice, "fuzz");
    form.fields.emplace_back(field::kVersion, "1");
    form.fields.emplace_back(field::kTimestamp, ts);
    form.fields.emplace_back(
        "sign",
        velmaro::signing::sign(uid, ts, world.root->config().clientSalt,
                               world.root->config().cipherKey, world.root->config().cipherIv));
  }
  velmaro::RequestInfo info{"127.0.0.1", velmaro::Lang::En, std::stoll(ts)};
  const std::string text = world.root->api().handle(op, form, info);
  const auto answer = nlohmann::json::parse(text, nullptr, false);
  // Some answers are written without the JSON library; they must still be the
  // very text it would write.
  if (!answer.is_object() || !answer.contains(field::kSucceed) ||
      !answer.contains(field::kErrorDesc) || answer.dump() != text) {
    __builtin_trap();
  }
  return 0;
}
