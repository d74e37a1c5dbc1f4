#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "password_hasher.h"

namespace velmaro::test {
namespace {

int threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Hashes run on threads of their own, so a burst of logins cannot take the
// request threads, and the threads end with the hasher.
TEST(PasswordHasher, HashesOnThreadsOfItsOwn) {
  const int before = threads();
  {
    PasswordHasher hasher("min", 2, 4);
    EXPECT_EQ(threads(), before + 2);
    const std::string digest(32, 'a');
    const auto hash = hasher.hash(digest);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hasher.verify(*hash, digest), std::optional<bool>(true));
    EXPECT_EQ(hasher.verify(*hash, std::string(32, 'b')), std::optional<bool>(false));
    EXPECT_EQ(hasher.verify("", digest), std::optional<bool>(false));
    EXPECT_FALSE(hasher.busy());
  }
  EXPECT_EQ(threads(), before);
}

}  // namespace
}  // namespace velmaro::test
