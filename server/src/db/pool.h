#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "time_split.h"

namespace velmaro::db {

// Connections are made on demand up to a fixed number and then reused. Callers
// that find none free wait in arrival order and a returned connection goes
// straight to the longest waiter: with many more threads than connections, a
// thread that has just given one back must not take it again ahead of the
// others (that starved a few requests for hundreds of milliseconds).
template <class Conn>
class Pool {
 public:
  Pool(size_t maxSize, std::function<std::unique_ptr<Conn>()> factory)
      : maxSize_(maxSize), factory_(std::move(factory)) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Conn> conn) : pool_(pool), conn_(std::move(conn)) {}
    ~Lease() {
      if (conn_) pool_.giveBack(std::move(conn_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn& operator*() { return *conn_; }
    Conn* operator->() { return conn_.get(); }
    // A connection left in an unknown state is dropped rather than reused.
    void discard() {
      conn_.reset();
      pool_.forget();
    }

   private:
    Pool& pool_;
    std::unique_ptr<Conn> conn_;
  };

  Lease acquire() {
    const TimedPart timed(&RequestTimes::poolWait);
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && !idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
    Waiter self;
    if (waiters_.empty() && created_ < maxSize_) {
      ++created_;
      self.mayCreate = true;
    } else {
      waiters_.push_back(&self);
      self.woken.wait(lock, [&] { return self.conn || self.mayCreate; });
    }
    if (self.conn) return Lease(*this, std::move(self.conn));
    lock.unlock();
    try {
      return Lease(*this, factory_());
    } catch (...) {
      forget();
      throw;
    }
  }

  size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    std::condition_variable woken;
    std::unique_ptr<Conn> conn;
    bool mayCreate = false;
  };

  void giveBack(std::unique_ptr<Conn> conn) {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      idle_.push_back(std::move(conn));
      return;
    }
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->conn = std::move(conn);
    next->woken.notify_one();
  }
  // A dropped connection's place goes to the longest waiter, which makes a new one.
  void forget() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      --created_;
      return;
    }
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->mayCreate = true;
    next->woken.notify_one();
  }

  const size_t maxSize_;
  std::function<std::unique_ptr<Conn>()> factory_;
  std::mutex mutex_;
  std::deque<Waiter*> waiters_;
  std::vector<std::unique_ptr<Conn>> idle_;
  size_t created_ = 0;
};

}  // namespace velmaro::db
