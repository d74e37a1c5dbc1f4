#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmaro::db {

// Connections are made on demand up to a fixed number and then reused; a
// caller that finds none free waits for one.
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
    std::unique_lock lock(mutex_);
    while (true) {
      if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(conn));
      }
      if (created_ < maxSize_) {
        ++created_;
        lock.unlock();
        try {
          return Lease(*this, factory_());
        } catch (...) {
          forget();
          throw;
        }
      }
      available_.wait(lock);
    }
  }

 private:
  void giveBack(std::unique_ptr<Conn> conn) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(conn));
    }
    available_.notify_one();
  }
  void forget() {
    {
      std::lock_guard lock(mutex_);
      --created_;
    }
    available_.notify_one();
  }

  const size_t maxSize_;
  std::function<std::unique_ptr<Conn>()> factory_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Conn>> idle_;
  size_t created_ = 0;
};

}  // namespace velmaro::db
