#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace velmaro {

// Argon2id over the client's password digest. Each hash takes about 200 ms and
// 64 MiB, so only a few run at once and only a few more may wait: a burst of
// logins gets "busy" answers instead of taking every worker thread.
class PasswordHasher {
 public:
  PasswordHasher(const std::string& cost, size_t maxRunning, size_t maxWaiting);

  std::optional<std::string> hash(const std::string& digest);  // nothing: busy
  // nothing: busy. Against an empty stored hash it still does the work, so that
  // an unknown account answers as slowly as a wrong password.
  std::optional<bool> verify(const std::string& storedHash, const std::string& digest);

 private:
  bool enter();
  void leave();

  unsigned long long opsLimit_;
  size_t memLimit_;
  std::string decoyHash_;
  const size_t maxRunning_;
  const size_t maxWaiting_;
  size_t running_ = 0;
  size_t waiting_ = 0;
  std::mutex mutex_;
  std::condition_variable turn_;
};

}  // namespace velmaro
