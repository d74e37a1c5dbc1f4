// Raw multipart bodies through the real HTTP server (the library's parser and
// our streaming readers) for both the API and the bucket endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "server_root.h"
#include "velmaro/protocol.h"

namespace {

struct World {
  std::unique_ptr<velmaro::ServerRoot> root;
  int port = 0;

  World() {
    if (sodium_init() < 0) __builtin_trap();
    velmaro::ServerConfig config;
    velmaro::parseServerFlags(
        {"--listen", "127.0.0.1:0", "--quiet", "--threads", "4", "--hash-cost", "min"}, config);
    char tmpl[] = "/tmp/velmaro-fuzz-XXXXXX";
    config.dataDir = mkdtemp(tmpl);
    root = std::make_unique<velmaro::ServerRoot>(config);
    port = root->http().bind();
    if (port <= 0) __builtin_trap();
    // The server loop runs on its own detached thread, so each input only needs to open a
    // connection to it.
    std::thread([this] { root->http().run(); }).detach();
  }
};

// Sends the whole request over loopback and returns every byte read until the server closes the
// connection or five seconds pass with nothing received. The result may be empty.
std::string exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) __builtin_trap();
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL: when the server closes early, send fails instead of raising SIGPIPE and
    // killing the fuzzer. A failed send stops sending, but the reply is still read.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof(buf), 0)) > 0) response.append(buf, static_cast<size_t>(n));
  close(fd);
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  // Bit 0 of the first byte picks the bucket endpoint or the API login. The other bytes are the
  // body as they stand, so only inputs that use the fixed boundary "fz" reach actual parts.
  const std::string path = (data[0] & 1)
                               ? world.root->config().ossPath
                               : world.root->config().apiRoot + velmaro::protocol::op::kUserLogin;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: multipart/form-data; boundary=fz\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string response = exchange(world.port, request);
  // Every request gets a well-formed answer, whatever its body.
  if (response.rfind("HTTP/1.1 ", 0) != 0) {
    std::fprintf(stderr, "no HTTP answer: [%s]\n", response.c_str());
    __builtin_trap();
  }
  return 0;
}
