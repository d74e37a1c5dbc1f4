#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>

#include "password_hasher.h"

namespace velmaro::test {
namespace {

int idlePriorityThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (sched_getscheduler(tid) == SCHED_IDLE) ++n;
  }
  return n;
}

// Hashes run on threads of their own that yield to the request threads, so a
// burst of logins cannot take the cores that every other request needs.
TEST(PasswordHasher, HashesOnIdlePriorityThreadsOfItsOwn) {
  const int before = idlePriorityThreads();
  {
    PasswordHasher hasher("min", 2, 4);
    EXPECT_EQ(idlePriorityThreads(), before + 2);
    const std::string digest(32, 'a');
    const auto hash = hasher.hash(digest);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hasher.verify(*hash, digest), std::optional<bool>(true));
    EXPECT_EQ(hasher.verify(*hash, std::string(32, 'b')), std::optional<bool>(false));
    EXPECT_EQ(hasher.verify("", digest), std::optional<bool>(false));
    EXPECT_FALSE(hasher.busy());
  }
  EXPECT_EQ(idlePriorityThreads(), before);
}

}  // namespace
}  // namespace velmaro::test
