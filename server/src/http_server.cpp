/*
 * Serves three kinds of HTTP request over cpp-httplib: API operations posted as multipart forms
 * under the configured API root, object uploads posted to the storage path, and object downloads
 * under the files path. A pre-routing handler runs first on every request. It resets the thread's
 * request timing and, for API multipart posts, moves the Content-Type header into a thread-local
 * so the API route receives the raw body and parses it with readApiForm. API answers are JSON text
 * from ApiService, while uploads and downloads go through ObjectService, whose HttpOutcome is
 * copied onto the response. The constructor sets up the server and its routes, bind picks the port
 * and raises the listen backlog, and run serves until stop.
 */
#include "http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>

#include "api_service.h"
#include "json_text.h"
#include "multipart_form.h"
#include "object_service.h"
#include "time_split.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

namespace field = protocol::field;

// Largest API request body held in memory, 3 MiB; a larger body is refused with 413.
constexpr size_t kMaxApiBody = 3 * 1024 * 1024;
// Caps the fields in one API form, and the fields before the file in an upload.
constexpr size_t kMaxFields = 64;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lowercases byte by byte; the cast to unsigned char keeps bytes above 127 valid input for
// std::tolower.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The operation name below the API root, with any run of "/" taken as one.
std::string operationName(const std::string& rest) {
  std::string out;
  for (char c : rest) {
    // Leading slashes and every repeated slash are skipped, and trailing ones are removed below,
    // so "/user//login/" becomes "user/login".
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

void answerJsonText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "application/json; charset=utf-8");
}

void answerJson(httplib::Response& res, int status, const nlohmann::json& body) {
  answerJsonText(res, status, jsonText(body));
}

// The type of the API request this thread serves, taken off its headers
// before routing: without a multipart type the library hands the body over as
// it came instead of reading it with its own, much slower, multipart reader.
thread_local std::string apiFormType;

// Reads a multipart body as text fields in order, within the API's limits.
// Returns 0 on success or the HTTP status of the refusal.
int readApiForm(const httplib::ContentReader& reader, Form& form) {
  // An empty type means the pre-routing handler saw no multipart API request, so the body is
  // refused with 415.
  if (apiFormType.empty()) return 415;
  const auto boundary = multipartBoundary(apiFormType);
  if (!boundary) return 400;
  std::string body;
  bool tooLarge = false;
  const bool ok = reader([&](const char* data, size_t n) {
    // Returning false stops the library's reading. tooLarge records that the size limit caused the
    // stop, so it maps to 413 rather than the 400 of a broken read.
    if (body.size() + n > kMaxApiBody) {
      tooLarge = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (tooLarge) return 413;
  if (!ok) return 400;
  // Malformed leaves the switch and reaches the final 400.
  switch (readMultipartForm(body, *boundary, kMaxFields, form)) {
    case FormRead::Ok:
      return 0;
    case FormRead::TooManyFields:
      return 413;
    case FormRead::Malformed:
      break;
  }
  return 400;
}

}  // namespace

HttpServer::HttpServer(const ServerConfig& config, ApiService& api, ObjectService& objects,
                       TimeSplit* split)
    : config_(config), api_(api), objects_(objects), split_(split) {
  // A configured certificate makes the server use TLS with the given key; otherwise it serves
  // plain HTTP.
  if (!config.tlsCert.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(config.tlsCert.c_str(), config.tlsKey.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const size_t threads = static_cast<size_t>(config.threads);
  // Accepted connections are served by a pool of config.threads worker threads.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Without this every answer waits for the peer's delayed ACK (about 40 ms).
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(static_cast<size_t>(config.keepAliveRequests));
  server_->set_keep_alive_timeout(config.keepAliveSeconds);
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  // The extra megabyte leaves room for the multipart framing and form fields around an upload of
  // the largest allowed size.
  server_->set_payload_max_length(kMaxUploadBytes + 1024 * 1024);
  server_->set_socket_options([this](int fd) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Keeps the listening socket's descriptor so bind can call listen on it again.
    listenFd_ = fd;
  });
  server_->set_pre_routing_handler(
      [prefix = apiPrefix()](const httplib::Request& req, httplib::Response&) {
        // Resets this thread's timing record at the start of every request, before any route runs.
        threadRequest() = RequestTimes{RequestTimes::Clock::now(), {}, {}, {}};
        // Cleared on every request, so a type left by the previous request on this thread is never
        // used.
        apiFormType.clear();
        if (req.path.rfind(prefix, 0) == 0 && req.is_multipart_form_data()) {
          apiFormType = req.get_header_value("Content-Type");
          // The request is the library's own object, handed over read-only; the
          // type comes off it so that the handler reads the body as it came.
          const_cast<httplib::Headers&>(req.headers).erase("Content-Type");
        }
        // Unhandled lets the request go on to normal routing.
        return httplib::Server::HandlerResponse::Unhandled;
      });
  if (!config.quiet) {
    server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      // One static mutex, shared by all worker threads, keeps each log line whole.
      static std::mutex mutex;
      const double ms = std::chrono::duration<double, std::milli>(RequestTimes::Clock::now() -
                                                                  threadRequest().start)
                            .count();
      // The path only: parameters, digests and signatures travel in the body.
      std::lock_guard lock(mutex);
      std::fprintf(stderr, "%s %s %d %.2fms\n", req.method.c_str(), req.path.c_str(), res.status,
                   ms);
    });
  }
  routes();
}

HttpServer::~HttpServer() = default;

std::string HttpServer::apiPrefix() const {
  // One trailing slash is removed and one is added, so "/api" and "/api/" both give "/api/".
  return std::regex_replace(config_.apiRoot, std::regex("/$"), "") + "/";
}

void HttpServer::routes() {
  const std::string apiPattern = "^" + apiPrefix() + "(.*)$";
  server_->Post(apiPattern, [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    RequestInfo info;
    info.clientAddress = req.remote_addr;
    info.lang = langFromHeader(req.get_header_value("accept-language"));
    info.now = nowSeconds();
    Form form;
    if (const int status = readApiForm(reader, form)) {
      // The refusal status picks the message: 415 means not multipart, 413 means the body was too
      // large or had too many fields, and anything else is a bad request.
      const Msg m = status == 415   ? Msg::NotMultipart
                    : status == 413 ? Msg::FieldTooLong
                                    : Msg::BadRequest;
      answerJson(res, status,
                 {{field::kSucceed, 0}, {field::kErrorDesc, message(m, info.lang, "body")}});
      // What is left of a refused body is not read: the connection cannot go on.
      res.set_header("Connection", "close");
      return;
    }
    // matches[1] is everything after the API prefix, captured by apiPattern's group.
    const std::string operation = operationName(req.matches[1]);
    answerJsonText(res, 200, api_.handle(operation, form, info));
    // Timing is recorded only for requests that reached the service, and only when a TimeSplit was
    // supplied.
    if (split_) split_->add(operation, threadRequest(), RequestTimes::Clock::now());
  });

  // ossBase is ossPath without its last character, and the upload handler is registered both with
  // and without a trailing slash.
  const std::string ossBase = config_.ossPath.substr(0, config_.ossPath.size() - 1);
  auto upload = [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
    const std::string host = req.get_header_value("Host");
    HttpOutcome out;
    if (!req.is_multipart_form_data()) {
      out = ObjectService::error(400, "RequestIsNotMultiPartContent",
                                 "Bucket POST must be of the enclosure-type multipart/form-data.",
                                 host);
    } else {
      UploadForm form;
      bool inFile = false;
      bool afterFile = false;
      size_t preData = 0;
      const bool ok = reader(
          [&](const httplib::MultipartFormData& part) {
            const std::string name = lower(part.name);
            // Each part header sets inFile for the data that follows, and afterFile stays true
            // once any file part has been seen. A fifth file part stops the read.
            inFile = name == "file";
            if (inFile) {
              ++form.fileCount;
              afterFile = true;
              return form.fileCount <= 4;
            }
            // Only fields before the first file are kept; the read stops once more than kMaxFields
            // are held.
            if (!afterFile) form.fields.emplace_back(name, std::string());
            return form.fields.size() <= kMaxFields;
          },
          [&](const char* data, size_t n) {
            if (inFile) {
              // Only the first file's bytes are kept; data of later file parts is read and
              // dropped.
              if (form.fileCount > 1) return true;
              if (form.file.size() + n > kMaxUploadBytes) {
                form.fileTooLarge = true;
                return false;
              }
              form.file.append(data, n);
              return true;
            }
            if (afterFile) return true;  // fields after the file are not read
            preData += n;
            // A field is refused when it grows past kMaxUploadField, or when all field data before
            // the file passes four times that limit. Data that arrives with no field opened is
            // refused as well.
            if (form.fields.empty() || form.fields.back().second.size() + n > kMaxUploadField ||
                preData > 4 * kMaxUploadField) {
              form.fieldTooLong = true;
              return false;
            }
            form.fields.back().second.append(data, n);
            return true;
          });
      // A stop caused by a size limit still goes to ObjectService, which sees the flags in form;
      // any other failed read is answered as malformed.
      if (!ok && !form.fileTooLarge && !form.fieldTooLong) {
        out = ObjectService::error(
            400, "MalformedPOSTRequest",
            "The body of your POST request is not well-formed multipart/form-data.", host);
      } else {
        out = objects_.accept(form, nowSeconds(), host);
      }
      // A stopped read leaves unread body bytes on the connection, so the connection is closed
      // after this answer.
      if (!ok) res.set_header("Connection", "close");
    }
    res.status = out.status;
    for (const auto& [k, v] : out.headers) res.set_header(k, v);
    if (!out.body.empty() || !out.contentType.empty()) res.set_content(out.body, out.contentType);
  };
  server_->Post(ossBase, upload);
  server_->Post(ossBase + "/", upload);

  const std::string filesPattern = "^" + config_.filesPath + "(.+)$";
  server_->Get(filesPattern, [this](const httplib::Request& req, httplib::Response& res) {
    // matches[1] is the object key after filesPath, at least one character long because of the
    // (.+) pattern.
    HttpOutcome out = objects_.get(req.matches[1].str(), req.get_header_value("Host"));
    res.status = out.status;
    for (const auto& [k, v] : out.headers) res.set_header(k, v);
    res.set_content(std::move(out.body), out.contentType);
  });

  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only error answers without a body of their own get the generic JSON, so bodies built by
    // ObjectService are kept.
    if (res.body.empty()) {
      answerJson(res, res.status, {{field::kSucceed, 0}, {field::kErrorDesc, "Not found"}});
    }
  });
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // Any exception that escapes a handler becomes a JSON 500 with no detail.
        answerJson(res, 500, {{field::kSucceed, 0}, {field::kErrorDesc, "Server error"}});
      });
}

int HttpServer::bind() {
  int port = config_.listenPort;
  // Port 0 lets the system pick a free port, which is returned so the caller knows where the
  // server listens.
  if (port == 0) {
    port = server_->bind_to_any_port(config_.listenHost);
    if (port <= 0) return -1;
  } else if (!server_->bind_to_port(config_.listenHost, port)) {
    return -1;
  }
  // The library listens with a backlog of 5; under load the kernel then drops
  // connections. Listening again on the bound socket only raises the backlog.
  if (listenFd_ >= 0) ::listen(listenFd_, 1024);
  return port;
}

bool HttpServer::run() { return server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace velmaro
