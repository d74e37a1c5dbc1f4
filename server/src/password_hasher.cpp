#include "password_hasher.h"

#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace velmaro {

namespace {
// The player gives up on an answer after 10 s; a hash itself takes a fraction
// of a second even on a loaded machine.
constexpr auto kLongestWait = std::chrono::seconds(7);
// The part of all cores' time that one hashing thread may take: with the four
// threads of the default an eighth of the machine, on 2 cores about 1.5
// interactive-cost logins a second beside full load (two threads gave 0.75,
// which left most of a burst of sign-ins answered "busy"). --max-hashes gives
// more threads and so more, at the other requests' cost.
constexpr double kThreadShare = 1.0 / 32;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

PasswordHasher::PasswordHasher(const std::string& cost, size_t maxRunning, size_t maxWaiting)
    : maxRunning_(std::max<size_t>(1, maxRunning)), maxWaiting_(maxWaiting) {
  if (cost == "min") {
    opsLimit_ = crypto_pwhash_OPSLIMIT_MIN;
    memLimit_ = crypto_pwhash_MEMLIMIT_MIN;
  } else if (cost == "moderate") {
    opsLimit_ = crypto_pwhash_OPSLIMIT_MODERATE;
    memLimit_ = crypto_pwhash_MEMLIMIT_MODERATE;
  } else {
    opsLimit_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    memLimit_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  }
  char out[crypto_pwhash_STRBYTES];
  static constexpr char kDecoy[] = "00000000000000000000000000000000";
  if (crypto_pwhash_str(out, kDecoy, sizeof(kDecoy) - 1, opsLimit_, memLimit_) != 0) {
    throw std::runtime_error("cannot compute a password hash");
  }
  decoyHash_ = out;
  for (size_t i = 0; i < maxRunning_; ++i) threads_.emplace_back([this] { hashing(); });
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void PasswordHasher::hashing() {
  // A lower scheduling priority would not keep the cores for the database (a
  // group of its own to the scheduler), and an idle-class thread starves while
  // the machine is busy, so a login would wait for the load to end: each thread
  // keeps to its share by pausing after a hash in proportion to its CPU time.
  const double share =
      std::min(1.0, std::max(1u, std::thread::hardware_concurrency()) * kThreadShare);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Job* job = queue_.front();
    queue_.pop_front();
    job->started = true;
    ++running_;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = threadCpuSeconds();
    job->work();
    const auto next =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>((threadCpuSeconds() - cpuBefore) / share));
    lock.lock();
    --running_;
    job->done = true;
    finished_.notify_all();
    const double cycle =
        std::chrono::duration<double>(std::max(next, std::chrono::steady_clock::now()) - start)
            .count();
    cycleSeconds_ = cycleSeconds_ == 0 ? cycle : 0.75 * cycleSeconds_ + 0.25 * cycle;
    queued_.wait_until(lock, next, [this] { return stopping_; });
  }
}

bool PasswordHasher::busy() {
  std::lock_guard lock(mutex_);
  return full();
}

bool PasswordHasher::full() const {
  if (running_ + queue_.size() >= maxRunning_ + maxWaiting_) return true;
  if (idle_ > queue_.size()) return false;
  // Each thread starts a hash once a cycle, so the threads together start one
  // every cycle / threads; refusing at once what would only time out in the
  // queue keeps the waiting ones (and their worker threads) to those served.
  const double start = cycleSeconds_ * static_cast<double>(queue_.size() + 1 - idle_) /
                       static_cast<double>(maxRunning_);
  return start > std::chrono::duration<double>(kLongestWait).count();
}

bool PasswordHasher::run(std::function<void()> work) {
  Job job{std::move(work)};
  std::unique_lock lock(mutex_);
  if (full()) return false;
  queue_.push_back(&job);
  queued_.notify_one();
  if (!finished_.wait_for(lock, kLongestWait, [&job] { return job.started; })) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
    return false;
  }
  finished_.wait(lock, [&job] { return job.done; });
  return true;
}

std::optional<std::string> PasswordHasher::hash(const std::string& digest) {
  char out[crypto_pwhash_STRBYTES];
  int rc = -1;
  if (!run([&] {
        rc = crypto_pwhash_str(out, digest.data(), digest.size(), opsLimit_, memLimit_);
      })) {
    return std::nullopt;
  }
  if (rc != 0) throw std::runtime_error("password hash failed");
  return std::string(out);
}

std::optional<bool> PasswordHasher::verify(const std::string& storedHash,
                                           const std::string& digest) {
  const std::string& against = storedHash.empty() ? decoyHash_ : storedHash;
  bool ok = false;
  if (!run([&] {
        ok = crypto_pwhash_str_verify(against.c_str(), digest.data(), digest.size()) == 0;
      })) {
    return std::nullopt;
  }
  return ok && !storedHash.empty();
}

}  // namespace velmaro
