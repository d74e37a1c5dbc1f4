#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

// Loopback servers for the playlist check's tests that the plain test
// server cannot play: one behind TLS and one that resets a connection.
namespace velmaro::test {

// A key and a certificate written as PEM files.
struct Certificate {
  std::string certificatePath;
  std::string keyPath;
};
// A certificate for the subject alternative name given (or, as an authority,
// one that signs others) written into folder under name: signed by issuer,
// else by itself; valid from yesterday to tomorrow or, when expired, until
// yesterday.
Certificate makeCertificate(const std::string& folder, const std::string& name, bool expired,
                            const Certificate* issuer = nullptr, bool authority = false,
                            const std::string& alternativeName = "IP:127.0.0.1");

// HTTPS on 127.0.0.1: every path answers 200 with the start of an MPEG-TS
// stream.
class TlsStreamServer {
 public:
  explicit TlsStreamServer(const Certificate& certificate);
  ~TlsStreamServer();
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Plain HTTP on 127.0.0.1 that resets the first connection after reading
// its request, then answers every later one with the start of an MPEG-TS
// stream, as a provider's overloaded front end does now and then.
class ResetOnceServer {
 public:
  ResetOnceServer();
  ~ResetOnceServer();
  std::string url(const std::string& path) const;
  int connections() const { return connections_; }

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace velmaro::test
