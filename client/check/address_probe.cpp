#include "check/address_probe.h"

#include <curl/curl.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <memory>

#include "model/stream_address.h"

namespace velmaro {
namespace {

constexpr std::string_view kHlsStart = "#EXTM3U";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Enough of the body to see the HLS heading after a byte-order mark; a live
// stream would otherwise be read until the time-out.
constexpr size_t kBodyBytes = kHlsStart.size() + kByteOrderMark.size();

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isHlsPath(const std::string& url) {
  const size_t scheme = url.find("://");
  size_t end = url.find_first_of("?#", scheme == std::string::npos ? 0 : scheme + 3);
  if (end == std::string::npos) end = url.size();
  return lower(url.substr(0, end)).ends_with(".m3u8");
}

struct Transfer {
  size_t index = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string body;
  bool bodyComplete = false;
  std::chrono::steady_clock::time_point started;

  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    transfer->body.append(data, std::min(bytes, kBodyBytes - transfer->body.size()));
    if (transfer->body.size() < kBodyBytes) return bytes;
    transfer->bodyComplete = true;
    return 0;  // ends the transfer: the start of the body is all the check needs
  }
};

// Sets up a transfer for address; false with result filled in when it is
// not one the check probes.
bool prepare(Transfer& t, const std::string& address, double timeoutSeconds, ProbeResult& result) {
  const StreamAddress split = splitStreamAddress(QString::fromStdString(address));
  t.url = split.url.toStdString();
  const std::string scheme = lower(t.url.substr(0, t.url.find("://")));
  if (t.url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
    result.reason = "not checked: not an http or https address";
    return false;
  }
  t.body.clear();
  t.bodyComplete = false;
  curl_easy_reset(t.easy);
  curl_slist_free_all(t.headers);
  t.headers = nullptr;
  curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, 8L);
  curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
  curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(t.easy, CURLOPT_USERAGENT, kStreamUserAgent);
  for (const auto& [name, value] : split.headers) {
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
  t.started = std::chrono::steady_clock::now();
  return true;
}

ProbeResult judge(const Transfer& t, CURLcode code) {
  ProbeResult result;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t.started).count();
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &result.httpStatus);
  result.outcome = ProbeResult::Outcome::Dead;
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.bodyComplete)) {
    result.reason = curl_easy_strerror(code);
    return result;
  }
  if (result.httpStatus < 200 || result.httpStatus > 299) {
    result.reason = "HTTP status " + std::to_string(result.httpStatus);
    return result;
  }
  const char* type = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type);
  const bool hls =
      isHlsPath(t.url) || (type != nullptr && lower(type).find("mpegurl") != std::string::npos);
  std::string_view body = t.body;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (hls && !body.starts_with(kHlsStart)) {
    result.reason = "not an HLS playlist";
    return result;
  }
  result.outcome = ProbeResult::Outcome::Alive;
  return result;
}

}  // namespace

std::vector<ProbeResult> probeAddresses(const std::vector<std::string>& addresses,
                                        const ProbeOptions& options,
                                        const std::function<void(const ProbeProgress&)>& progress) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<ProbeResult> results(addresses.size());
  ProbeProgress counts;
  counts.total = addresses.size();
  auto count = [&counts](const ProbeResult& r) {
    ++counts.done;
    if (r.outcome == ProbeResult::Outcome::Alive) ++counts.alive;
    if (r.outcome == ProbeResult::Outcome::Dead) ++counts.dead;
  };

  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(options.jobs));
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<Transfer*> idle;
  for (int i = 0; i < std::max(1, options.jobs); ++i) {
    transfers.push_back(std::make_unique<Transfer>());
    transfers.back()->easy = curl_easy_init();
    idle.push_back(transfers.back().get());
  }
  size_t next = 0;
  int running = 0;
  auto lastReport = std::chrono::steady_clock::now();
  while (true) {
    while (!idle.empty() && next < addresses.size()) {
      Transfer* t = idle.back();
      t->index = next;
      if (prepare(*t, addresses[next], options.timeoutSeconds, results[next])) {
        idle.pop_back();
        curl_multi_add_handle(multi, t->easy);
      } else {
        count(results[next]);
      }
      ++next;
    }
    if (idle.size() == transfers.size() && next == addresses.size()) break;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const CURLcode code = message->data.result;
      results[t->index] = judge(*t, code);
      count(results[t->index]);
      curl_multi_remove_handle(multi, t->easy);
      idle.push_back(t);
    }
    if (idle.size() == transfers.size() && next == addresses.size()) break;
    if (idle.empty() || next == addresses.size()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport >= std::chrono::milliseconds(100)) {
      lastReport = now;
      progress(counts);
    }
  }
  progress(counts);
  for (auto& t : transfers) {
    curl_slist_free_all(t->headers);
    curl_easy_cleanup(t->easy);
  }
  curl_multi_cleanup(multi);
  curl_global_cleanup();
  return results;
}

}  // namespace velmaro
