/*
 * Splits each API request's wall time into the envelope check, waits for a database connection,
 * SQL statements and the rest, and sums these per operation for an operator report. threadRequest
 * gives each serving thread its own RequestTimes, which the request's code fills as it goes. add
 * folds one finished request into the sums under a mutex, and report turns the sums into one line
 * of means per operation.
 */
#include "time_split.h"

#include <algorithm>
#include <cstdio>

#include "velmaro/protocol.h"

namespace velmaro {

// A function-local thread_local is made on first use in each thread and lives until that thread
// ends, so filling it needs no lock.
RequestTimes& threadRequest() {
  thread_local RequestTimes times;
  return times;
}

void TimeSplit::add(std::string_view operation, const RequestTimes& times,
                    RequestTimes::Clock::time_point end) {
  // A request refused in its envelope spent all its time there.
  const auto checked =
      times.envelopeChecked < times.start ? end : std::min(times.envelopeChecked, end);
  // Example: start 0, envelopeChecked 3 ms and end 10 ms give an envelope of 3 ms; with poolWait 1
  // ms and sql 4 ms, rest is 10 - 3 - 1 - 4 = 2 ms. A negative rest is clamped to zero.
  const auto envelope = checked - times.start;
  const auto rest = std::max(RequestTimes::Clock::duration::zero(),
                             (end - times.start) - envelope - times.poolWait - times.sql);
  // Paths are the client's to choose; the unknown ones are summed as one.
  const auto& known = protocol::kOperations;
  // Folding every unknown path into one entry keeps the map no larger than the known operations
  // plus one.
  if (std::find(known.begin(), known.end(), operation) == known.end()) operation = "(other)";
  std::lock_guard lock(mutex_);
  auto it = sums_.find(operation);
  // The map's std::less<> lets find take the string_view as it is; a std::string is built only for
  // a new key.
  if (it == sums_.end()) it = sums_.emplace(std::string(operation), Sums{}).first;
  Sums& s = it->second;
  ++s.requests;
  s.envelope += envelope;
  s.poolWait += times.poolWait;
  s.sql += times.sql;
  s.rest += rest;
}

std::vector<std::string> TimeSplit::report() const {
  std::vector<std::string> lines;
  std::lock_guard lock(mutex_);
  // Named rather than bound: older clang cannot capture a structured binding.
  for (const auto& entry : sums_) {
    const std::string& operation = entry.first;
    const auto& s = entry.second;
    // Every entry counts at least one request, because add increments the count whenever it
    // creates one, so this division never divides by zero.
    const auto mean = [&s](RequestTimes::Clock::duration d) {
      return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(s.requests);
    };
    // snprintf cuts a longer line at 255 characters and still ends it with a terminating null.
    char line[256];
    std::snprintf(line, sizeof(line),
                  "time split %s: %llu requests, mean us: envelope %.1f, pool wait %.1f, sql %.1f,"
                  " operation and answer %.1f",
                  operation.c_str(), static_cast<unsigned long long>(s.requests), mean(s.envelope),
                  mean(s.poolWait), mean(s.sql), mean(s.rest));
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace velmaro
