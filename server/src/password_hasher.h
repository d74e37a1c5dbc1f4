#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmaro {

// Argon2id over the client's password digest. Each hash takes about 200 ms of
// a core and 64 MiB, so only a few run at once, on threads of their own that
// keep to a share of the cores, and only a few more may wait: a burst of logins gets "busy"
// answers and slower hashes instead of taking the worker threads and the cores
// that every other request needs.
class PasswordHasher {
 public:
  PasswordHasher(const std::string& cost, size_t maxRunning, size_t maxWaiting);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  std::optional<std::string> hash(const std::string& digest);  // nothing: busy
  // nothing: busy. Against an empty stored hash it still does the work, so that
  // an unknown account answers as slowly as a wrong password.
  std::optional<bool> verify(const std::string& storedHash, const std::string& digest);
  // True when a hash asked for now would be answered busy at once.
  bool busy();

 private:
  struct Job {
    std::function<void()> work;
    bool started = false;
    bool done = false;
  };
  // Runs `work` on a hashing thread and waits for it; false: busy.
  bool run(std::function<void()> work);
  // True when a new hash would wait in vain: the queue is at its length, or
  // at the pace the threads keep it would not start within the longest wait.
  bool full() const;
  void hashing();

  unsigned long long opsLimit_;
  size_t memLimit_;
  std::string decoyHash_;
  const size_t maxRunning_;
  const size_t maxWaiting_;
  size_t running_ = 0;
  size_t idle_ = 0;  // threads waiting for a job (neither hashing nor pausing)
  // Seconds from one hash's start to the thread's next, hash and pause, averaged.
  double cycleSeconds_ = 0;
  bool stopping_ = false;
  std::deque<Job*> queue_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
};

}  // namespace velmaro
