/*
 * Runs an httplib server on a loopback port in its own thread, sending every method and path to
 * dispatch, which looks up the exact path in routes_ and answers 404 when nothing matches. serve,
 * serveText, redirect, stall and streamWithoutEnd each build a handler and register it through
 * route, so a test can add or replace answers while requests run. One mutex guards routes, the
 * request log, the stream counters and stopping_. The destructor raises stopping_ and wakes
 * stalled handlers before stopping the server, so their workers can return and the join finishes.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/wait.h"

namespace velmaro::test {

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(1);
  // Stalled handlers hold a worker each; keep enough for the rest.
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  // Matching every path here leaves all routing to dispatch, which compares exact paths.
  const char* any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);
  server_->Patch(any, handler);
  // A port of zero or less means no loopback port could be bound.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("HttpTestServer: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not entered its loop yet, which
  // would leave the destructor joining forever; so start only once it runs.
  if (!waitUntil([this] { return server_->is_running(); })) {
    throw std::runtime_error("HttpTestServer: the server loop did not start");
  }
}

HttpTestServer::~HttpTestServer() {
  {
    // Setting the flag under the lock means a stalled handler either sees it in its wait predicate
    // or is already waiting when notify_all wakes it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier handler for the same path.
  routes_[path] = std::move(handler);
}

void HttpTestServer::serve(const std::string& path, Answer answer) {
  route(path, [answer = std::move(answer)](const httplib::Request&, httplib::Response& response) {
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType.c_str());
  });
}

void HttpTestServer::serveText(const std::string& path, std::string body, int status) {
  serve(path, Answer{status, std::move(body)});
}

void HttpTestServer::redirect(const std::string& path, const std::string& location, int status) {
  route(path, [location, status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_header("Location", location);
  });
}

// The handler holds its worker thread blocked on stopped_ until the destructor sets stopping_, and
// only then answers 503.
void HttpTestServer::stall(const std::string& path) {
  route(path, [this](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
    response.status = 503;
  });
}

void HttpTestServer::streamWithoutEnd(const std::string& path, std::string chunk,
                                      std::string contentType) {
  route(path, [this, path, chunk = std::move(chunk), contentType = std::move(contentType)](
                  const httplib::Request&, httplib::Response& response) {
    // httplib calls the provider again each time it returns true, writing one more chunk per call;
    // returning false ends the response.
    response.set_chunked_content_provider(
        contentType, [this, path, chunk](size_t, httplib::DataSink& sink) {
          {
            std::lock_guard lock(mutex_);
            // The lock is dropped before writing, so a slow client cannot block dispatch or other
            // handlers.
            if (stopping_) return false;
          }
          const bool written = sink.write(chunk.data(), chunk.size());
          std::lock_guard lock(mutex_);
          // Counts add up over every client of path: a 188-byte chunk written three times gives
          // 564.
          Streamed& streamed = streamed_[path];
          if (written) {
            streamed.bytes += chunk.size();
          } else {
            // A failed write means the client went away; once set, abandoned stays true.
            streamed.abandoned = true;
          }
          return written;
        });
  });
}

size_t HttpTestServer::streamedBytes(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = streamed_.find(path);
  return it == streamed_.end() ? 0 : it->second.bytes;
}

bool HttpTestServer::streamAbandoned(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = streamed_.find(path);
  return it != streamed_.end() && it->second.abandoned;
}

void HttpTestServer::keepRequests(bool keep) {
  std::lock_guard lock(mutex_);
  keepRequests_ = keep;
}

void HttpTestServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  // The handler is copied out and run after the lock is released: a stall handler takes mutex_
  // itself, and a route replaced meanwhile leaves this copy intact.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (keepRequests_) {
      Seen seen{request.method, request.path, {}};
      // Headers are a multimap, so emplace keeps only the first value of a repeated name.
      for (const auto& [name, value] : request.headers) seen.headers.emplace(name, value);
      seen_.push_back(std::move(seen));
    }
    auto it = routes_.find(request.path);
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  handler(request, response);
}

std::vector<HttpTestServer::Seen> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

size_t HttpTestServer::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  // Only requests logged while keepRequests_ was on are counted.
  for (const Seen& seen : seen_) n += seen.path == path;
  return n;
}

// Binding to port zero lets the kernel choose a free port, which getsockname then reads; any
// failed call returns 0.
int HttpTestServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // Bound but never listening, then closed: connections to it are refused.
  ::close(fd);
  return port;
}

}  // namespace velmaro::test
