/*
 * Checks a configuration before the server starts, using only its own helpers, OpenSSL and the
 * development values. checkDeployment returns the one reason to refuse, which is the published
 * development secrets on a non-loopback listen host, and adds each lesser finding to warnings.
 * checkTlsFiles loads the certificate chain and key into a throwaway TLS context and turns the
 * first failure into a message.
 */
#include "startup_checks.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "dev_secrets.h"

namespace velmaro {
namespace {

// The host of an address such as "https://files.example.org:8443/files/".
std::string hostOfUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    return authority.substr(1, authority.find(']') - 1);
  }
  // Without a ':' find gives npos and the whole authority is the host, as in "example.org".
  return authority.substr(0, authority.find(':'));
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // {"a"} gives "a", {"a","b"} gives "a and b" and {"a","b","c"} gives "a, b and c".
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return out;
}

std::string lastTlsError() {
  // Takes the earliest queued OpenSSL error and clears the rest, so the next check reads only its
  // own errors.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unreadable";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  // The suffix includes the dot, so "dev.localhost" matches and "notlocalhost" does not.
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::optional<std::string> checkDeployment(const ServerConfig& c,
                                           std::vector<std::string>& warnings) {
  const std::string file = c.configFile.empty() ? "the configuration file" : c.configFile;
  // Whether anyone else can reach the server is judged by the listen host alone, and each check
  // below depends on it.
  const bool loopback = isLoopbackHost(c.listenHost);
  std::vector<std::string> published;
  if (c.cipherKey == dev::kCipherKey) published.push_back("cipher-key");
  if (c.cipherIv == dev::kCipherIv) published.push_back("cipher-iv");
  if (c.clientSalt == dev::kClientSalt) published.push_back("client-salt");
  if (!published.empty()) {
    // One match reads "cipher-key is the repository's published development value". Two read
    // "cipher-key and cipher-iv are ... values".
    const std::string which = joined(published) + (published.size() == 1 ? " is" : " are") +
                              " the repository's published development value" +
                              (published.size() == 1 ? "" : "s");
    // Only off loopback does a published secret stop the start. On loopback it becomes a warning.
    if (!loopback) {
      return "refusing to serve on " + c.listenHost + ": " + which +
             ", which anyone can read; set cipher-key, cipher-iv and client-salt in " + file +
             " to the values the player build was made with";
    }
    warnings.push_back("warning: " + which +
                       ": fine on loopback for development, never for a deployment (set "
                       "cipher-key, cipher-iv and client-salt in " +
                       file + ")");
  }
  // Checked only when listening off loopback, because on loopback a loopback public URL is what
  // local players use.
  if (!loopback && isLoopbackHost(hostOfUrl(c.publicBaseUrl))) {
    warnings.push_back("warning: public-base-url " + c.publicBaseUrl +
                       " is a loopback address while the server listens on " + c.listenHost +
                       ": players on other machines cannot fetch uploaded files; set "
                       "public-base-url in " +
                       file);
  }
  if (c.smtpUrl.empty()) {
    std::error_code ignored;
    // The error_code form reports a failure to resolve the data directory instead of throwing.
    const auto outbox = std::filesystem::absolute(c.dataDir, ignored) / "outbox";
    warnings.push_back("warning: no mail relay (smtp-url in " + file +
                       "): mails such as verification codes are not sent but written to " +
                       outbox.lexically_normal().string());
  }
  // Warnings never block the start, so reaching here means serve.
  return std::nullopt;
}

std::optional<std::string> checkTlsFiles(const std::string& certFile, const std::string& keyFile) {
  // The unique_ptr frees the context on every return path.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                        SSL_CTX_free);
  if (!ctx) return "cannot set up TLS: " + lastTlsError();
  // Clears errors left by earlier calls, so each message below names this load's failure.
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1) {
    return "cannot load the TLS certificate " + certFile + " (tls-cert): " + lastTlsError();
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    // ERR_peek_last_error reads the newest error without removing it, so lastTlsError can still
    // report the queue. A key that loads but does not match the certificate gets its own message.
    const unsigned long code = ERR_peek_last_error();
    if (ERR_GET_LIB(code) == ERR_LIB_X509 && ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) {
      return "the TLS key " + keyFile + " does not belong to the certificate " + certFile + ": " +
             lastTlsError();
    }
    return "cannot load the TLS key " + keyFile + " (tls-key): " + lastTlsError();
  }
  // Also tests the pair when loading the key did not already detect a mismatch.
  if (SSL_CTX_check_private_key(ctx.get()) != 1) {
    return "the TLS key " + keyFile + " does not belong to the certificate " + certFile + ": " +
           lastTlsError();
  }
  return std::nullopt;
}

}  // namespace velmaro
