#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velmaro::test {

// A real HTTP server on 127.0.0.1 and a free port, running on its own thread
// for the lifetime of the object. Routes may be added or replaced at any time,
// also while requests are being served.
class HttpTestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
  };

  // What the server saw of one request, for assertions.
  struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
  };

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;

  // Any method on the exact path.
  void route(const std::string& path, Handler handler);
  void serve(const std::string& path, Answer answer);
  void serveText(const std::string& path, std::string body, int status = 200);
  void redirect(const std::string& path, const std::string& location, int status = 302);
  // Accepts the request and never answers, until the server is destroyed.
  void stall(const std::string& path);
  // Answers 200 and then sends chunk again and again, as a live stream does,
  // until the client goes away or the server is destroyed.
  void streamWithoutEnd(const std::string& path, std::string chunk,
                        std::string contentType = "video/mp2t");
  // What streamWithoutEnd has sent on path so far, and whether a client of
  // it has gone away.
  size_t streamedBytes(const std::string& path) const;
  bool streamAbandoned(const std::string& path) const;

  // Requests are kept for requests() unless switched off: a long benchmark
  // would otherwise measure this log growing.
  void keepRequests(bool keep);
  std::vector<Seen> requests() const;
  size_t requestCount(const std::string& path) const;

  // A loopback port with nothing listening on it, for refused connections.
  static int closedPort();

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  struct Streamed {
    size_t bytes = 0;
    bool abandoned = false;
  };
  std::map<std::string, Streamed> streamed_;
  std::vector<Seen> seen_;
  bool keepRequests_ = true;
};

}  // namespace velmaro::test
