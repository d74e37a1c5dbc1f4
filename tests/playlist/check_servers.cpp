/*
 * These are loopback servers and certificates for the playlist tests. makeCertificate makes a
 * P-256 key and an X.509 v3 certificate. It signs the certificate with itself or with an issuer
 * read back from its PEM files, and writes both as PEM. TlsStreamServer runs an httplib SSLServer
 * on its own thread and answers every GET with bytes shaped like the start of an MPEG-TS stream.
 * ResetOnceServer runs a raw accept loop on its own thread: it resets the first connection and
 * answers later ones with a minimal HTTP/1.1 response. Each destructor unblocks its loop before
 * joining the thread.
 */
#include "check_servers.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "support/wait.h"

namespace velmaro::test {
namespace {

// Seconds in a day, used as offsets from now for the validity window.
constexpr long kDay = 24 * 60 * 60;

// Four 188-byte TS packets' worth of the sync byte 0x47 (752 bytes), so a sync byte sits at every
// 188th offset.
std::string mpegTsStart() { return std::string(188 * 4, '\x47'); }

// Succeeds only if the PEM writer returned 1 and fclose succeeded. fclose still runs when the
// write failed, so the file is closed in every case.
bool writePem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = write(file) == 1;
  return std::fclose(file) == 0 && written;
}

}  // namespace

Certificate makeCertificate(const std::string& folder, const std::string& name, bool expired,
                            const Certificate* issuer, bool authority,
                            const std::string& alternativeName) {
  Certificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509* issuerCertificate = nullptr;
  EVP_PKEY* issuerKey = nullptr;
  // If the issuer's files cannot be opened or parsed, the pointers stay null and madeOk below is
  // false from the start.
  if (issuer != nullptr) {
    FILE* file = std::fopen(issuer->certificatePath.c_str(), "r");
    if (file != nullptr) issuerCertificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    if (file != nullptr) std::fclose(file);
    file = std::fopen(issuer->keyPath.c_str(), "r");
    if (file != nullptr) issuerKey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    if (file != nullptr) std::fclose(file);
  }
  // Version is counted from 0, so 2 marks a v3 certificate, which is the version that carries the
  // extensions added below.
  X509_set_version(certificate, 2);
  // The authority gets serial 1 and every issued certificate gets 2, so a leaf never shares its
  // issuer's serial.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), authority ? 1 : 2);
  // An expired certificate runs from two days ago to one day ago. Any other runs from one day ago
  // to one day ahead.
  X509_gmtime_adj(X509_getm_notBefore(certificate), expired ? -2 * kDay : -kDay);
  X509_gmtime_adj(X509_getm_notAfter(certificate), expired ? -kDay : kDay);
  X509_set_pubkey(certificate, key);
  X509_NAME* subject = X509_get_subject_name(certificate);
  const std::string commonName = authority ? "Velmaro test authority" : "127.0.0.1";
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // The issuer name is copied from the issuer's subject. Without an issuer the certificate names
  // itself and is self-signed.
  X509_set_issuer_name(certificate, issuerCertificate != nullptr
                                        ? X509_get_subject_name(issuerCertificate)
                                        : subject);
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuerCertificate != nullptr ? issuerCertificate : certificate,
                 certificate, nullptr, nullptr, 0);
  const char* extensions[][2] = {{"basicConstraints", authority ? "critical,CA:TRUE" : "CA:FALSE"},
                                 {authority ? "keyUsage" : "subjectAltName",
                                  authority ? "keyCertSign" : alternativeName.c_str()}};
  bool madeOk = issuer == nullptr || (issuerCertificate != nullptr && issuerKey != nullptr);
  for (const auto& [extensionName, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &context, extensionName, value);
    madeOk = madeOk && extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
  }
  // This signs with the issuer's key when one was loaded, else with the certificate's own key. The
  // && chain writes the files only after signing succeeds, and the key file only after the
  // certificate file.
  madeOk =
      madeOk && X509_sign(certificate, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0 &&
      writePem(made.certificatePath, [&](FILE* f) { return PEM_write_X509(f, certificate); }) &&
      writePem(made.keyPath, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
      });
  X509_free(certificate);
  X509_free(issuerCertificate);
  EVP_PKEY_free(key);
  EVP_PKEY_free(issuerKey);
  // Every OpenSSL object has been freed above before this throws.
  if (!madeOk) throw std::runtime_error("cannot make a test certificate");
  return made;
}

TlsStreamServer::TlsStreamServer(const Certificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certificatePath.c_str(),
                                                   certificate.keyPath.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("TlsStreamServer: certificate not loaded");
  server_->set_tcp_nodelay(true);
  // The pattern ".*" matches every path, so any URL gets the same 200 answer.
  server_->Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(mpegTsStart(), "video/mp2t");
  });
  // This binds an ephemeral port chosen by the system; url() builds addresses from it.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("TlsStreamServer: cannot bind a loopback port");
  // listen_after_bind blocks on this thread. Waiting until the loop runs means the constructor
  // returns only once requests can be served.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!waitUntil([this] { return server_->is_running(); })) {
    throw std::runtime_error("TlsStreamServer: the server loop did not start");
  }
}

TlsStreamServer::~TlsStreamServer() {
  // stop() ends the listen loop so that the join below can return.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TlsStreamServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

ResetOnceServer::ResetOnceServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so bind picks a free port. getsockname then reads
  // back which port that was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("ResetOnceServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ResetOnceServer::~ResetOnceServer() {
  // Wakes the blocked accept() with an error.
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string ResetOnceServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ResetOnceServer::serve() {
  while (true) {
    // accept fails once the destructor shuts the listener down, and that failure ends the loop.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string request;
    char chunk[4096];
    ssize_t n = 0;
    // This reads until the blank line ending the headers, or until EOF or an error. Any request
    // body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos &&
           (n = ::read(connection, chunk, sizeof chunk)) > 0) {
      request.append(chunk, static_cast<size_t>(n));
    }
    // connections_ counts every accepted connection, and tests read it from another thread.
    if (++connections_ == 1) {
      // Closing with a zero linger sends a reset instead of a normal end.
      const linger reset{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else {
      // Content-Length is 752 and the connection is closed after the answer.
      const std::string body = mpegTsStart();
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body;
      // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE. The byte count is
      // not checked.
      [[maybe_unused]] const ssize_t sent =
          ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
  }
}

}  // namespace velmaro::test
