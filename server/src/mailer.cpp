/*
 * Delivers one plain-text message, either over SMTP through libcurl or, when no relay URL is
 * configured, as an .eml file under dataDir/outbox. Both paths build the same header block and
 * body first. send returns true only when the whole message reached the file or curl reported
 * success.
 */
#include "mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "config.h"

namespace velmaro {
namespace {

struct Upload {
  std::string data;
  size_t offset = 0;
};

// libcurl read callback: copies the next slice of the message and advances offset. Once offset
// reaches the end it returns 0, which tells curl the upload is complete.
size_t readPayload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, up->data.size() - up->offset);
  std::memcpy(buffer, up->data.data() + up->offset, n);
  up->offset += n;
  return n;
}

}  // namespace

Mailer::Mailer(const ServerConfig& config) : config_(config) {}

bool Mailer::send(const std::string& to, const std::string& subject, const std::string& body) {
  const std::string message = "To: <" + to + ">\r\nFrom: <" + config_.mailFrom +
                              ">\r\nSubject: " + subject +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
  if (config_.smtpUrl.empty()) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(config_.dataDir) / "outbox";
    std::error_code ec;
    // The error is ignored here; a directory that cannot be made shows up as a failed open below.
    fs::create_directories(dir, ec);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Milliseconds plus a random number below 10^9 keep two messages sent in the same millisecond
    // apart, e.g. 1700000000123-48213.eml.
    const fs::path file =
        dir / (std::to_string(ms) + "-" + std::to_string(randombytes_uniform(1000000000)) + ".eml");
    // The message holds a code that resets a password: readable by us only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // With O_EXCL a name clash makes the open fail instead of overwriting an earlier message.
    if (fd < 0) return false;
    // A short write counts as failure, and the partly written file is left in place.
    const bool ok =
        ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::close(fd);
    return ok;
  }
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Upload upload{message};
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, config_.smtpUrl.c_str());
  if (!config_.smtpUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, config_.smtpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, config_.smtpPassword.c_str());
  }
  // CURLUSESSL_ALL makes the transfer fail unless the connection uses TLS.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + config_.mailFrom + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // The whole transfer, including connecting, is capped at 20 seconds, so a stalled relay cannot
  // hold the caller forever.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace velmaro
