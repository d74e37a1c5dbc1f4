/*
 * Schedules probes across hosts. push files an index under its host and lists the host in turns_;
 * take hands out indices round robin while keeping each host's running limit and pause; finished,
 * which must follow each take for the same host, frees the slot and restarts the pause. turns_
 * points into hosts_, whose elements keep their addresses as the map grows.
 */
#include "check/host_queue.h"

#include <algorithm>

namespace velmaro {

std::string hostOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  const size_t at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) {
    url = url.substr(0, url.find(']') + 1);
  } else {
    url = url.substr(0, url.find(':'));
  }
  std::string host(url);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

void HostQueue::push(const std::string& host, size_t index) {
  Host& h = hosts_[host];
  h.pending.push_back(index);
  ++waiting_;
  if (!h.listed) {
    h.listed = true;
    turns_.push_back(&h);
  }
}

// looked counts only hosts that have work, so one full round ends the loop. An emptied host is
// swapped out without moving cursor_, which then points at the host swapped in, and it is unlisted
// so that push lists it again.
std::optional<size_t> HostQueue::take(Clock::time_point now) {
  for (size_t looked = 0; looked < turns_.size();) {
    if (cursor_ >= turns_.size()) cursor_ = 0;
    Host& h = *turns_[cursor_];
    if (h.pending.empty()) {
      h.listed = false;
      turns_[cursor_] = turns_.back();
      turns_.pop_back();
      continue;
    }
    ++looked;
    ++cursor_;
    if (h.running >= perHost_ || now < h.notBefore) continue;
    const size_t index = h.pending.front();
    h.pending.pop_front();
    --waiting_;
    ++h.running;
    h.notBefore = now + delay_;
    return index;
  }
  return std::nullopt;
}

void HostQueue::finished(const std::string& host, Clock::time_point now) {
  Host& h = hosts_[host];
  --h.running;
  h.notBefore = std::max(h.notBefore, now + delay_);
}

// Hosts at their running limit are left out, since they wait for finished rather than for a time.
std::optional<HostQueue::Clock::time_point> HostQueue::nextPauseEnd() const {
  std::optional<Clock::time_point> soonest;
  for (const Host* h : turns_) {
    if (h->pending.empty() || h->running >= perHost_) continue;
    if (!soonest || h->notBefore < *soonest) soonest = h->notBefore;
  }
  return soonest;
}

}  // namespace velmaro
