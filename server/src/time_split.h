#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmaro {

// Where the wall time of one API request went. The HTTP face starts it, the
// envelope check marks its end, the database layer adds its waits for a
// connection and its statements; what is left is the operation's own work
// and its answer. Always kept (a few clock reads a request), summed only
// with --time-split.
struct RequestTimes {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
  Clock::time_point envelopeChecked;  // before start: refused in the envelope
  Clock::duration poolWait{};
  Clock::duration sql{};
};

// The request the calling thread serves.
RequestTimes& threadRequest();

// Adds the time from its making to its end to one part of the thread's request.
class TimedPart {
 public:
  explicit TimedPart(RequestTimes::Clock::duration RequestTimes::*part) : part_(part) {}
  ~TimedPart() { threadRequest().*part_ += RequestTimes::Clock::now() - start_; }
  TimedPart(const TimedPart&) = delete;
  TimedPart& operator=(const TimedPart&) = delete;

 private:
  RequestTimes::Clock::duration RequestTimes::*part_;
  RequestTimes::Clock::time_point start_ = RequestTimes::Clock::now();
};

// Sums of RequestTimes per operation, for the operator's --time-split report.
class TimeSplit {
 public:
  void add(std::string_view operation, const RequestTimes& times,
           RequestTimes::Clock::time_point end);
  // One line per operation: requests, then the mean of each part in microseconds.
  std::vector<std::string> report() const;

 private:
  struct Sums {
    uint64_t requests = 0;
    RequestTimes::Clock::duration envelope{}, poolWait{}, sql{}, rest{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, Sums, std::less<>> sums_;
};

}  // namespace velmaro
