#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmaro {

// Whether a stream address answers, as `velmaro-playlist check` reports it.
struct ProbeResult {
  enum class Outcome { Alive, Dead, NotChecked };
  Outcome outcome = Outcome::NotChecked;
  long httpStatus = 0;  // the last answer's status, 0 when none came
  std::string reason;   // why it is dead or not checked; empty when alive
  double seconds = 0;
};

struct ProbeOptions {
  int jobs = 16;
  double timeoutSeconds = 10;
};

struct ProbeProgress {
  size_t done = 0;
  size_t total = 0;
  size_t alive = 0;
  size_t dead = 0;
};

// Probes every address (each may carry a "|User-Agent=...&Referer=..."
// suffix) with a GET, jobs at a time, and returns one result per address in
// the same order. progress is called now and then while probes run, and once
// at the end.
std::vector<ProbeResult> probeAddresses(const std::vector<std::string>& addresses,
                                        const ProbeOptions& options,
                                        const std::function<void(const ProbeProgress&)>& progress);

}  // namespace velmaro
