#pragma once

#include <memory>
#include <string>

#include "config.h"

namespace httplib {
class Server;
}

namespace velmaro {

class ApiService;
class ObjectService;
class TimeSplit;

// The HTTP face of the server: routes, form reading, request log, and the
// listen socket tuned for many keep-alive connections.
class HttpServer {
 public:
  // `split`, when given, sums where each API request's time went.
  HttpServer(const ServerConfig& config, ApiService& api, ObjectService& objects,
             TimeSplit* split = nullptr);
  ~HttpServer();

  int bind();  // the bound port, or -1
  bool run();  // blocks until stop()
  void stop();

 private:
  void routes();
  std::string apiPrefix() const;  // the API root with one trailing "/"

  const ServerConfig& config_;
  ApiService& api_;
  ObjectService& objects_;
  TimeSplit* split_;
  std::unique_ptr<httplib::Server> server_;
  int listenFd_ = -1;
};

}  // namespace velmaro
