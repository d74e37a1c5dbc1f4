/*
 * Checks on SQLite and on PostgreSQL that play sources the server acknowledged are still stored
 * after the server process is killed outright. Eight signed-up clients each add up to ten sources
 * from their own threads and record each acknowledged id under a mutex. Once twenty adds have
 * succeeded the server is killed, so the threads stop on the failing calls. The server then
 * restarts, each account logs in again, and every acknowledged id must appear in that account's
 * list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "server_fixture.h"
#include "velmaro/protocol.h"

namespace velmaro::test {
namespace {

namespace op = velmaro::protocol::op;
using velmaro::protocol::code;
using velmaro::protocol::Origin;
using velmaro::protocol::originText;

using nlohmann::json;

class DurabilityTest : public ServerTest {};

// Every add that was answered with success is there after kill -9 and a restart.
TEST_P(DurabilityTest, AnsweredAddsSurviveKill9) {
  constexpr int kClients = 8;
  std::vector<ApiClient> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(client("Device " + std::to_string(i) + "/1/2/3"));
    ASSERT_EQ(clients.back().signup("burst" + std::to_string(i) + "@example.com", "pw")["succeed"],
              1);
  }
  std::mutex mutex;
  // The uid prefix keeps entries of different accounts apart in the one set.
  std::set<std::string> answered;  // uid + "/" + source id
  std::atomic<int> successes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      ApiClient& c = clients[static_cast<size_t>(i)];
      for (int n = 0; n < 10; ++n) {
        const json r =
            c.call(op::kAddFromUrl, {{"from", originText(Origin::Url)},
                                     {"name", "N" + std::to_string(n)},
                                     {"url", "http://example.com/" + std::to_string(n)}});
        // After the kill every call fails, so each thread ends its burst here instead of retrying.
        if (r.value("succeed", 0) != 1) break;  // the server is gone
        std::lock_guard lock(mutex);
        answered.insert(c.uid() + "/" + r["my_channel_list"]["id"].get<std::string>());
        ++successes;
      }
    });
  }
  // Kill the server in the middle of the burst.
  while (successes.load() < 20) std::this_thread::yield();
  server_->kill9();
  // Joining before reading `answered` means no thread still writes to it; every thread ends
  // because its calls fail once the server is gone.
  for (auto& t : threads) t.join();
  ASSERT_GE(answered.size(), 20u);

  ASSERT_TRUE(server_->start());
  std::set<std::string> stored;
  for (int i = 0; i < kClients; ++i) {
    ApiClient c = client("Device " + std::to_string(i) + "/1/2/3");
    ASSERT_EQ(c.login("burst" + std::to_string(i) + "@example.com", "pw")["succeed"], 1);
    const json list = c.call(op::kList);
    ASSERT_EQ(list.value("succeed", 0), 1) << list;
    for (const json& s : list["my_channel_lists"]) {
      stored.insert(c.uid() + "/" + s["id"].get<std::string>());
    }
  }
  // The check runs one way only: a source that was stored but never acknowledged is allowed, while
  // an acknowledged one that is missing fails.
  for (const auto& a : answered) EXPECT_TRUE(stored.count(a)) << a << " was answered but is lost";
}

// Runs the suite once per store, and backendName gives each instance its suffix.
INSTANTIATE_TEST_SUITE_P(Backends, DurabilityTest,
                         testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
}  // namespace velmaro::test
