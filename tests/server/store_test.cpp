/*
 * Tests the database layer directly. A pool test checks that a connection given back goes to the
 * thread that was already waiting. A fixture runs once per backend (SQLite and PostgreSQL): it
 * opens a fresh database, wraps it in a Store, and seeds one user with one session. The seen-time
 * test queues a later seen time, then runs a kick, a delivered kick or a deletion, and checks that
 * the batched flush neither revives rows nor clears a pending kick. The caller test checks that
 * one query returns the session, the sources ordered by id, and the update notice only when asked
 * for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.h"
#include "server_fixture.h"
#include "store.h"

namespace velmaro::test {
namespace {

// A thread that gives a connection back and asks again at once must queue
// behind the threads already waiting, or they can wait without end.
TEST(ConnectionPool, AReturnedConnectionGoesToTheLongestWaiter) {
  int made = 0;
  // The pool holds one connection, and its factory counts creations. `made` stays 1 only if the
  // same connection is handed on rather than a second one being built.
  db::Pool<int> pool(1, [&made] { return std::make_unique<int>(++made); });
  std::vector<std::string> order;
  std::mutex orderMutex;
  auto record = [&](const std::string& who) {
    std::lock_guard lock(orderMutex);
    order.push_back(who);
  };
  std::thread waiter;
  {
    // Holding the only connection makes the waiter block in acquire. The yield loop then spins
    // until the pool counts it as waiting, so the return below always happens with a queued
    // waiter.
    auto first = pool.acquire();
    waiter = std::thread([&] {
      auto lease = pool.acquire();
      record("waiter");
    });
    while (pool.waiting() == 0) std::this_thread::yield();
  }
  {
    // `first` has just been released, and this thread asks again at once. A fair pool hands the
    // connection to the waiter, so "waiter" is recorded before "returner".
    auto again = pool.acquire();
    record("returner");
  }
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "returner"}));
  EXPECT_EQ(made, 1);
}

class StoreTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A skipped backend, such as PostgreSQL not being startable here, opens nothing and leaves
    // `database` and `store` null.
    if (IsSkipped()) return;
    database = openDatabase();
    store = std::make_unique<Store>(*database);
    ASSERT_TRUE(store->createUser(UserRecord{uid, "seen@example.com", "hash"}, 1000));
    store->touchSession(uid, device, "windows", "1", 1000, true);
  }
  void TearDown() override {
    // `store` was built from `*database`, so it is released first, reversing the order of
    // construction.
    store.reset();
    database.reset();
  }
  int64_t sessionRows() {
    // `uid` is 32 'a' characters, a constant, so pasting it into the SQL text yields a fixed
    // statement.
    return count("SELECT COUNT(*) FROM sessions WHERE user_id = '" + uid + "'");
  }

  const std::string uid = std::string(32, 'a');
  const std::string device = "Bench PC/1/2/3";
  std::unique_ptr<db::Database> database;
  std::unique_ptr<Store> store;
};

TEST_P(StoreTest, SeenTimesAreWrittenInBatchesWithoutUndoingKicksOrDeletions) {
  struct Case {
    const char* name;
    std::function<void(Store&, const std::string&, const std::string&)> between;
    int64_t rows;
    bool kicked;
  };
  // `rows` is the number of session rows expected after the flush, and `kicked` is the expected
  // pending-kick flag.
  const std::vector<Case> cases = {
      {"nothing between", [](Store&, const std::string&, const std::string&) {}, 1, false},
      {"kicked", [](Store& s, const std::string& u, const std::string&) { s.kickAll(u); }, 1, true},
      {"kick delivered",
       [](Store& s, const std::string& u, const std::string& d) {
         s.kickAll(u);
         s.takeKick(u, d);
       },
       0, false},
      {"account deleted",
       [](Store& s, const std::string& u, const std::string&) { s.deleteUser(u); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "account deleted" case removes the user, so each pass recreates it when it is missing
    // before re-touching the session.
    if (!store->caller(uid, device).userExists) {
      ASSERT_TRUE(store->createUser(UserRecord{uid, "seen@example.com", "hash"}, 1000));
    }
    store->touchSession(uid, device, "windows", "1", 1000, true);
    // The seen time 2000 and version "2" are only queued here. `between` runs before `flushSeen`
    // writes the batch, so the flush must respect whatever `between` changed.
    store->noteSeen(uid, device, "windows", "2", 2000);
    c.between(*store, uid, device);
    store->flushSeen();
    EXPECT_EQ(sessionRows(), c.rows);
    const CallerView view = store->caller(uid, device);
    EXPECT_EQ(view.kicked, c.kicked);
    // Only a surviving row can be checked for the flushed version and seen time.
    if (c.rows == 1) {
      EXPECT_EQ(view.version, "2");
      EXPECT_EQ(view.lastSeen, 2000);
    }
  }
}

TEST_P(StoreTest, TheCallersQueryCarriesTheNoticeAndTheSourcesInOrder) {
  store->setUpdateNotice(UpdateNotice{"https://example.org/new", 1, "minor", 0});
  std::vector<int64_t> ids;
  for (const char* name : {"One", "Two", "Three"}) {
    SourceRecord s;
    s.userId = uid;
    s.origin = 1;
    s.name = name;
    s.url = "http://example.com/list.m3u";
    ASSERT_EQ(store->insertSource(s, 10, 1000), InsertOutcome::Inserted);
    ids.push_back(s.id);
  }
  // A changed row is stored anew behind the others: the order is still by id.
  ASSERT_TRUE(store->renameSource(uid, ids[0], "One renamed"));
  const CallerView withSources = store->caller(uid, device, CallerRead::Sources);
  ASSERT_EQ(withSources.sources.size(), 3u);
  EXPECT_EQ(withSources.sources[0].name, "One renamed");
  EXPECT_EQ(withSources.sources[1].name, "Two");
  EXPECT_EQ(withSources.sources[2].name, "Three");
  EXPECT_LT(withSources.sources[0].id, withSources.sources[1].id);
  EXPECT_TRUE(withSources.hasSession);
  // The notice is set, but `CallerRead::Sources` does not ask for it, so none is returned.
  EXPECT_FALSE(withSources.notice);

  // The notice comes back even for a uid with no account, 32 'b' characters, while `userExists` is
  // false.
  const CallerView unknown = store->caller(std::string(32, 'b'), device, CallerRead::UpdateNotice);
  EXPECT_FALSE(unknown.userExists);
  ASSERT_TRUE(unknown.notice);
  EXPECT_EQ(unknown.notice->url, "https://example.org/new");
  EXPECT_EQ(unknown.notice->forced, 1);

  store->setUpdateNotice(std::nullopt);
  const CallerView none = store->caller(uid, device, CallerRead::UpdateNotice);
  EXPECT_TRUE(none.userExists);
  EXPECT_FALSE(none.notice);
  // The sources are read by user, so a device with no session still gets all three.
  EXPECT_TRUE(store->caller(uid, "other device", CallerRead::Sources).sources.size() == 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

}  // namespace
}  // namespace velmaro::test
