// The server built inside the test process from its composition root, the
// same graph the executable and the fuzz targets start from.
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "messages.h"
#include "server_root.h"
#include "test_support.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"

namespace velmaro::test {
namespace {

namespace field = protocol::field;

class ServerRootTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    ServerConfig config;
    ASSERT_EQ(parseServerFlags({"--listen", "127.0.0.1:0", "--quiet", "--threads", "2",
                                "--hash-cost", "min", "--data-dir", dir_.path()},
                               config),
              std::nullopt);
    root_ = std::make_unique<ServerRoot>(config);
  }

  // A signed envelope without a user: enough to reach the operation's own checks.
  nlohmann::json callInProcess(std::string_view op) {
    const std::string ts = signing::currentTimestamp();
    const ServerConfig& c = root_->config();
    Form form;
    form.fields = {{field::kPlatform, "windows"},
                   {field::kUid, ""},
                   {field::kDevice, "root-test"},
                   {field::kVersion, "1"},
                   {field::kTimestamp, ts},
                   {field::kSign, signing::sign("", ts, c.clientSalt, c.cipherKey, c.cipherIv)}};
    return nlohmann::json::parse(
        root_->api().handle(op, form, RequestInfo{"127.0.0.1", Lang::En, std::stoll(ts)}));
  }

  TempDir dir_;
  std::unique_ptr<ServerRoot> root_;
};

TEST_F(ServerRootTest, EveryOperationTheProtocolNamesHasAHandler) {
  const std::string unknown = message(Msg::UnknownOperation, Lang::En);
  for (std::string_view op : protocol::kOperations) {
    const nlohmann::json answer = callInProcess(op);
    EXPECT_EQ(answer[field::kSucceed], 0) << op << ": " << answer;
    EXPECT_NE(answer[field::kErrorDesc], unknown) << op;
  }
  EXPECT_EQ(callInProcess("user/no_such")[field::kErrorDesc], unknown);
  // Without a user, an operation that needs one ends in the fixed no-session text.
  EXPECT_EQ(callInProcess(protocol::op::kList)[field::kErrorDesc], protocol::kNoSession);
}

TEST_F(ServerRootTest, TheHttpFaceServesTheRootsOwnStore) {
  const int port = root_->http().bind();
  ASSERT_GT(port, 0);
  std::thread serving([this] { root_->http().run(); });
  ApiClient client(port);
  const nlohmann::json answer = client.signup("root@example.com", "secret-1");
  root_->http().stop();
  serving.join();
  ASSERT_EQ(answer[field::kSucceed], 1) << answer;
  const auto user = root_->store().userByAccount("root@example.com");
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->id, client.uid());
}

}  // namespace
}  // namespace velmaro::test
