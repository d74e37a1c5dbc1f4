#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmaro {

// Whether a stream address answers, as `velmaro-playlist check` reports it.
struct ProbeResult {
  enum class Outcome { Alive, Dead, NotChecked };
  Outcome outcome = Outcome::NotChecked;
  long httpStatus = 0;  // the address's own answer's status, 0 when none came
  std::string reason;   // why it is dead or not checked; empty when alive
  std::string note;     // what is worth knowing about a living one, else empty
  double seconds = 0;   // the last try's, from its first request to its verdict
};

struct ProbeOptions {
  int jobs = 16;
  double timeoutSeconds = 10;
  // Providers limit the connections of one account; more than this many at
  // once to one host, or requests in quick succession, get refused.
  int perHost = 2;
  double hostPauseSeconds = 0;
  // Tries after a time-out, a reset connection or a 5xx, each with twice
  // the time-out of the one before.
  int retries = 0;
  // An HLS address is followed to its first variant and one segment's start.
  bool deep = false;
  // The player plays over any certificate; with this an unverified one is dead.
  bool verifyTls = false;
};

struct ProbeProgress {
  size_t done = 0;
  size_t total = 0;
  size_t alive = 0;
  size_t dead = 0;
};

// Probes every address (each may carry a "|User-Agent=...&Referer=..."
// suffix) with a GET, jobs at a time, and returns one result per address in
// the same order. Only network stream addresses are opened; any other is
// dead without a request. progress is called now and then while probes
// run, and once at the end.
std::vector<ProbeResult> probeAddresses(const std::vector<std::string>& addresses,
                                        const ProbeOptions& options,
                                        const std::function<void(const ProbeProgress&)>& progress);

}  // namespace velmaro
