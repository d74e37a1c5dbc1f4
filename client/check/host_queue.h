#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmaro {

// The host part of an address ("http://user@Host:8080/x" gives "host"): what
// a provider counts connections by, whatever the port.
std::string hostOf(std::string_view url);

// Which address to probe next so that no host gets more than perHost
// requests at once, nor a new one sooner than delay after its last one
// started or ended. Hosts take turns, so one slow host never holds up the
// others while jobs are free.
class HostQueue {
 public:
  using Clock = std::chrono::steady_clock;

  HostQueue(int perHost, Clock::duration delay) : perHost_(perHost), delay_(delay) {}

  void push(const std::string& host, size_t index);
  // The next index whose host may take a request now, counted as running.
  std::optional<size_t> take(Clock::time_point now);
  // The request to host that take() gave out has ended.
  void finished(const std::string& host, Clock::time_point now);
  bool empty() const { return waiting_ == 0; }
  // When a host held back only by its pause may go on; nullopt when none is.
  std::optional<Clock::time_point> nextPauseEnd() const;

 private:
  struct Host {
    std::deque<size_t> pending;
    int running = 0;
    Clock::time_point notBefore{};
    bool listed = false;
  };

  int perHost_;
  Clock::duration delay_;
  std::unordered_map<std::string, Host> hosts_;
  std::vector<Host*> turns_;  // hosts with something pending
  size_t cursor_ = 0;
  size_t waiting_ = 0;
};

}  // namespace velmaro
