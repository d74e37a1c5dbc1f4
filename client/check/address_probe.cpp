/*
 * Checks whether stream addresses answer, running many at once over one curl multi handle.
 * probeAddresses sorts out addresses that are not network or http(s) up front and queues the rest
 * by host, so the host queue can cap and pause each host. A fixed pool of Transfer objects, one
 * easy handle each, takes entries from the queue; Prober::request sets a handle up for one URL,
 * and Prober::judge turns each finished request into a Verdict. A verdict either follows an HLS
 * reference on the same transfer, sends the address back to the queue for another try, or fills
 * its slot in the results, which keep the input order.
 */
#include "check/address_probe.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "check/answer_rules.h"
#include "check/host_queue.h"
#include "model/stream_address.h"

namespace velmaro {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = ProbeResult::Outcome;

// Enough of a body to tell a stream from a page; a live stream would
// otherwise be read until the time-out.
constexpr size_t kSniffBytes = 512;
// How far a playlist followed to its picture is read: its first reference
// comes early, and a media playlist of a day's segments stays below this.
constexpr size_t kPlaylistBytes = 256 * 1024;
// The address, a master, a nested master, a media playlist, a segment.
constexpr int kMostRequests = 5;

bool isHttp(const QString& url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// With verification off curl loads no trust store, and every certificate
// would then read as unknown; this one (OpenSSL's system store, the same in
// both modes) lets the note tell a self-signed or expired certificate from a
// good one. OpenSSL checks the name only when told it, so it is told the
// host being connected to (after any redirect): a certificate for another
// name is noted too.
CURLcode loadTrustStore(CURL* easy, void* context, void*) {
  // Runs as curl's SSL context callback on every TLS connection, with verification on or off.
  auto* ssl = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_default_verify_paths(ssl);
  const char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  if (url != nullptr) {
    std::string host = hostOf(url);
    // An IPv6 host comes bracketed, as in [::1], and the brackets are stripped so OpenSSL can
    // parse the address.
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* expected = SSL_CTX_get0_param(ssl);
    // A host that parses as an IP address is checked as one; any other host is checked as a DNS
    // name.
    if (X509_VERIFY_PARAM_set1_ip_asc(expected, host.c_str()) != 1) {
      X509_VERIFY_PARAM_set1_host(expected, host.c_str(), host.size());
    }
  }
  return CURLE_OK;
}

std::string certificateProblem(long verifyResult) {
  return X509_verify_cert_error_string(verifyResult);
}

// One reusable slot of the pool. Its fields are reset when it takes a new address in
// probeAddresses and when it starts a new request in Prober::request.
struct Transfer {
  enum class Step { Address, Variant, Segment };

  size_t index = 0;
  int attempt = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string host;  // the queue's, kept while following to other hosts
  std::string url;   // of the request under way
  Step step = Step::Address;
  // Counts every request made for the current address, followed HLS steps included; follow
  // compares it with kMostRequests.
  int requests = 0;
  // The status of the address's own request, which is reported for every result even when a later
  // HLS step fails.
  long addressStatus = 0;
  std::string note;
  std::string body;
  bool bodyComplete = false;
  bool readPlaylist = false;  // a playlist to follow: read past the sniff
  Clock::time_point started;

  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    // The body never grows past kPlaylistBytes, so the subtraction cannot wrap.
    t->body.append(data, std::min(bytes, kPlaylistBytes - t->body.size()));
    const bool enough =
        t->body.size() >= kPlaylistBytes ||
        (t->body.size() >= kSniffBytes && !(t->readPlaylist && startsAsHls(t->body)));
    if (!enough) return bytes;
    t->bodyComplete = true;
    // Returning less than was offered makes curl stop with CURLE_WRITE_ERROR, which judge accepts
    // when bodyComplete is set.
    return 0;  // ends the transfer: the start of the body is all the check needs
  }
};

// When next is set, result is not used and the same transfer goes on to that address.
struct Verdict {
  ProbeResult result;
  bool retryable = false;
  std::string next;  // the address to follow, when not empty
  Transfer::Step nextStep = Transfer::Step::Address;
};

class Prober {
 public:
  explicit Prober(const ProbeOptions& options) : options_(options) {}

  // Opens url on t's handle, with the address's own headers.
  void request(Transfer& t, const std::string& url, const StreamAddress& address) {
    t.url = url;
    t.body.clear();
    t.bodyComplete = false;
    // Only playlists read in deep mode are read past the sniff; a segment never is.
    t.readPlaylist = options_.deep && t.step != Transfer::Step::Segment;
    ++t.requests;
    // The handle is reused across addresses and HLS steps, so every option from the previous
    // request is cleared first.
    curl_easy_reset(t.easy);
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
    // The time-out doubles with each try: with 5 s, try 3 (attempt 2) gets 20 s. The shift is
    // capped at 16.
    const double timeout = options_.timeoutSeconds * (1 << std::min(t.attempt, 16));
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, kStreamUserAgent);
    curl_easy_setopt(t.easy, CURLOPT_SSL_CTX_FUNCTION, &loadTrustStore);
    // With verification off the handshake still succeeds on a bad certificate, and only the verify
    // result feeds the note.
    if (!options_.verifyTls) {
      curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    for (const auto& [name, value] : address.headers) {
      // User-Agent and Referer go through their own curl options, so they replace the defaults
      // rather than being sent twice.
      if (name.compare("User-Agent", Qt::CaseInsensitive) == 0) {
        curl_easy_setopt(t.easy, CURLOPT_USERAGENT, value.constData());
      } else if (name.compare("Referer", Qt::CaseInsensitive) == 0) {
        curl_easy_setopt(t.easy, CURLOPT_REFERER, value.constData());
      } else {
        t.headers = curl_slist_append(t.headers, (name + ": " + value).constData());
      }
    }
    // The values above are copied by curl; the list must live until the end.
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
  }

  Verdict judge(Transfer& t, CURLcode code) {
    Verdict v;
    ProbeResult& r = v.result;
    // Dead is the default, and every early return below keeps it.
    r.outcome = Outcome::Dead;
    r.seconds = std::chrono::duration<double>(Clock::now() - t.started).count();
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.step == Transfer::Step::Address) t.addressStatus = status;
    r.httpStatus = t.addressStatus;
    const std::string step = t.step == Transfer::Step::Variant   ? "HLS variant: "
                             : t.step == Transfer::Step::Segment ? "HLS segment: "
                                                                 : "";
    long verifyResult = 0;
    curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    // A write error that Transfer::write caused on purpose counts as a complete answer.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.bodyComplete)) {
      if (code == CURLE_PEER_FAILED_VERIFICATION && verifyResult != 0) {
        r.reason = step + "certificate not trusted: " + certificateProblem(verifyResult);
      } else {
        r.reason = step + curl_easy_strerror(code);
      }
      // Only time-outs and broken or empty transfers are retried; other curl errors are final.
      v.retryable = code == CURLE_OPERATION_TIMEDOUT || code == CURLE_RECV_ERROR ||
                    code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING ||
                    code == CURLE_PARTIAL_FILE;
      return v;
    }
    if (status < 200 || status > 299) {
      r.reason = step + "HTTP status " + std::to_string(status);
      // Server errors (5xx) are retried; other statuses outside 200–299, such as 404, are not.
      v.retryable = status >= 500;
      return v;
    }
    noteCertificate(t, verifyResult);
    const char* typeText = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &typeText);
    const std::string_view type = typeText == nullptr ? "" : typeText;
    const char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string url = effective == nullptr ? t.url : effective;
    if (isErrorPage(type, t.body)) {
      r.reason = step + "error page";
      return v;
    }
    // A variant step must be HLS whatever its content type. Any other step is tested for HLS or
    // MPEG-TS only when its URL or type suggests one.
    if (t.step == Transfer::Step::Variant || expectsHls(url, type)) {
      if (!startsAsHls(t.body)) {
        r.reason = step + "not an HLS playlist";
        return v;
      }
      // In deep mode, a playlist that is not itself a segment is followed to its first reference
      // rather than reported alive.
      if (options_.deep && t.step != Transfer::Step::Segment) return follow(t, url, v);
    } else if (expectsMpegTs(url, type) && !startsAsMpegTs(t.body)) {
      r.reason = step + "not an MPEG-TS stream";
      return v;
    }
    r.outcome = Outcome::Alive;
    r.note = t.note;
    return v;
  }

 private:
  void noteCertificate(Transfer& t, long verifyResult) {
    // A connection used again reports no result of its own; its host's stands.
    const std::string host = hostOf(t.url);
    // untrusted_ keeps the last non-zero verify result per host, and it lasts for the whole run
    // across addresses.
    if (verifyResult != 0) untrusted_[host] = verifyResult;
    const auto it = untrusted_.find(host);
    // Only an https request adds the note, and only the first note of a transfer is kept.
    if (t.note.empty() && it != untrusted_.end() && t.url.starts_with("https")) {
      t.note =
          "certificate not verified (" + certificateProblem(it->second) + "); the player plays it";
    }
  }

  Verdict& follow(Transfer& t, const std::string& url, Verdict& v) {
    const HlsReference reference = firstHlsReference(t.body);
    if (reference.kind == HlsReference::Kind::None) {
      v.result.reason = "HLS playlist without variants or segments";
      return v;
    }
    // Trace: the address is request 1, a master 2, a nested master 3, a media playlist 4, and its
    // segment 5. A playlist judged when 5 requests are already made is rejected here.
    if (t.requests >= kMostRequests) {
      v.result.reason = "HLS variants nested too deep";
      return v;
    }
    // A relative reference is resolved against the URL after redirects, not the one first
    // requested.
    v.next = QUrl(QString::fromStdString(url))
                 .resolved(QUrl(QString::fromStdString(reference.uri)))
                 .toString(QUrl::FullyEncoded)
                 .toStdString();
    v.nextStep = reference.kind == HlsReference::Kind::Variant ? Transfer::Step::Variant
                                                               : Transfer::Step::Segment;
    return v;
  }

  const ProbeOptions& options_;
  std::unordered_map<std::string, long> untrusted_;
};

}  // namespace

std::vector<ProbeResult> probeAddresses(const std::vector<std::string>& addresses,
                                        const ProbeOptions& options,
                                        const std::function<void(const ProbeProgress&)>& progress) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Results match the input by index, and each slot is written once.
  std::vector<ProbeResult> results(addresses.size());
  ProbeProgress counts;
  counts.total = addresses.size();
  auto count = [&counts](const ProbeResult& r) {
    ++counts.done;
    if (r.outcome == Outcome::Alive) ++counts.alive;
    if (r.outcome == Outcome::Dead) ++counts.dead;
  };

  std::vector<StreamAddress> split(addresses.size());
  std::vector<int> attempts(addresses.size(), 0);
  HostQueue queue(std::max(1, options.perHost),
                  std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(options.hostPauseSeconds)));
  for (size_t i = 0; i < addresses.size(); ++i) {
    split[i] = splitStreamAddress(QString::fromStdString(addresses[i]));
    // Addresses that are not network streams count as dead. Network addresses outside http(s) keep
    // the result's default outcome with a reason and are counted as done.
    if (!isNetworkStreamAddress(split[i].url)) {
      results[i].outcome = Outcome::Dead;
      results[i].reason = "not a network stream address: never opened";
      count(results[i]);
    } else if (!isHttp(split[i].url)) {
      results[i].reason = "not checked: not an http or https address";
      count(results[i]);
    } else {
      queue.push(hostOf(split[i].url.toStdString()), i);
    }
  }

  Prober prober(options);
  CURLM* multi = curl_multi_init();
  // Both caps are taken as given; the pool size and the host queue use at least 1.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(options.jobs));
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options.perHost));
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<Transfer*> idle;
  for (int i = 0; i < std::max(1, options.jobs); ++i) {
    transfers.push_back(std::make_unique<Transfer>());
    transfers.back()->easy = curl_easy_init();
    idle.push_back(transfers.back().get());
  }
  // The run ends only when every transfer is back in the pool and nothing waits in the queue,
  // retries included.
  auto finishedAll = [&] { return idle.size() == transfers.size() && queue.empty(); };
  int running = 0;
  auto lastReport = Clock::now();
  while (!finishedAll()) {
    while (!idle.empty()) {
      const std::optional<size_t> index = queue.take(Clock::now());
      // When the queue gives no index now, the remaining idle transfers wait for a later round.
      if (!index) break;
      Transfer* t = idle.back();
      idle.pop_back();
      t->index = *index;
      t->attempt = attempts[*index];
      t->host = hostOf(split[*index].url.toStdString());
      t->step = Transfer::Step::Address;
      t->requests = 0;
      t->addressStatus = 0;
      t->note.clear();
      t->started = Clock::now();
      prober.request(*t, split[*index].url.toStdString(), split[*index]);
      curl_multi_add_handle(multi, t->easy);
    }
    curl_multi_perform(multi, &running);
    bool freed = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const CURLcode code = message->data.result;
      Verdict verdict = prober.judge(*t, code);
      curl_multi_remove_handle(multi, t->easy);
      // The transfer goes straight on to the next HLS step without going back to the queue; its
      // host, attempt and start time carry over.
      if (!verdict.next.empty()) {
        t->step = verdict.nextStep;
        prober.request(*t, verdict.next, split[t->index]);
        curl_multi_add_handle(multi, t->easy);
        continue;
      }
      // The host's slot is given back before any retry is queued, so the retry waits in line like
      // any other entry.
      queue.finished(t->host, Clock::now());
      idle.push_back(t);
      freed = true;
      // With retries at 2, an address is tried at most three times; a retry goes back to the end
      // of its host's queue.
      if (verdict.retryable && attempts[t->index] < options.retries) {
        ++attempts[t->index];
        queue.push(t->host, t->index);
        continue;
      }
      if (verdict.result.outcome == Outcome::Alive && attempts[t->index] > 0) {
        if (!verdict.result.note.empty()) verdict.result.note += "; ";
        verdict.result.note += "answered on try " + std::to_string(attempts[t->index] + 1);
      }
      results[t->index] = std::move(verdict.result);
      count(results[t->index]);
    }
    // The loop only sleeps when no transfer came free. It waits up to 100 ms, or until one past
    // the next host pause end when a transfer is idle: a pause ending in 37 ms gives a 38 ms wait.
    if (!freed && !finishedAll()) {
      int waitMs = 100;
      const std::optional<Clock::time_point> pauseEnd = queue.nextPauseEnd();
      if (!idle.empty() && pauseEnd) {
        const auto until =
            std::chrono::duration_cast<std::chrono::milliseconds>(*pauseEnd - Clock::now());
        waitMs = static_cast<int>(std::clamp<long long>(until.count() + 1, 0, waitMs));
      }
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    const auto now = Clock::now();
    // Progress is reported at most every 100 ms during the run, and once more after it ends.
    if (now - lastReport >= std::chrono::milliseconds(100)) {
      lastReport = now;
      progress(counts);
    }
  }
  progress(counts);
  // Each slot's header list is freed here, since the last request kept its list alive.
  for (auto& t : transfers) {
    curl_slist_free_all(t->headers);
    curl_easy_cleanup(t->easy);
  }
  curl_multi_cleanup(multi);
  curl_global_cleanup();
  return results;
}

}  // namespace velmaro
