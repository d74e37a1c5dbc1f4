#include "password_hasher.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

namespace velmaro {

PasswordHasher::PasswordHasher(const std::string& cost, size_t maxRunning, size_t maxWaiting)
    : maxRunning_(maxRunning), maxWaiting_(maxWaiting) {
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
}

bool PasswordHasher::enter() {
  std::unique_lock lock(mutex_);
  if (running_ >= maxRunning_) {
    if (waiting_ >= maxWaiting_) return false;
    ++waiting_;
    const bool got =
        turn_.wait_for(lock, std::chrono::seconds(5), [this] { return running_ < maxRunning_; });
    --waiting_;
    if (!got) return false;
  }
  ++running_;
  return true;
}

void PasswordHasher::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  turn_.notify_one();
}

std::optional<std::string> PasswordHasher::hash(const std::string& digest) {
  if (!enter()) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  const int rc = crypto_pwhash_str(out, digest.data(), digest.size(), opsLimit_, memLimit_);
  leave();
  if (rc != 0) throw std::runtime_error("password hash failed");
  return std::string(out);
}

std::optional<bool> PasswordHasher::verify(const std::string& storedHash,
                                           const std::string& digest) {
  if (!enter()) return std::nullopt;
  const std::string& against = storedHash.empty() ? decoyHash_ : storedHash;
  const bool ok = crypto_pwhash_str_verify(against.c_str(), digest.data(), digest.size()) == 0;
  leave();
  return ok && !storedHash.empty();
}

}  // namespace velmaro
