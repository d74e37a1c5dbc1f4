#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "store.h"

namespace velmaro {

// What the bucket endpoint read from one form upload.
struct UploadForm {
  std::vector<std::pair<std::string, std::string>> fields;  // names in lower case, in order
  int fileCount = 0;
  std::string file;
  bool fileTooLarge = false;  // more bytes arrived than the cap; `file` holds the start only
  bool fieldTooLong = false;

  const std::string* find(std::string_view lowerName) const;
};

struct HttpOutcome {
  int status = 200;
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy document of a form upload, decoded and checked for its form.
struct UploadPolicy {
  int64_t expiration = 0;  // seconds since 1970
  struct Condition {
    std::string op;     // "eq", "starts-with", "in", "not-in", "content-length-range"
    std::string field;  // lower case, without "$"
    std::vector<std::string> values;
    int64_t min = 0;
    int64_t max = 0;
    std::string text;  // as written, for the refusal message
  };
  std::vector<Condition> conditions;
};
// Nothing when the text is not Base64 of a JSON policy of the expected form;
// `why` then says what is wrong.
std::optional<UploadPolicy> parseUploadPolicy(std::string_view base64, std::string& why);
// Seconds since 1970 of "2069-05-22T03:15:00.000Z" (fraction optional); nothing when malformed.
std::optional<int64_t> parseIso8601(std::string_view text);
// url/ + 13 digits + 6 ASCII letters + .m3u or .txt (any case): the only keys
// the client makes, so no other key can name a path of ours.
bool isUploadKey(std::string_view key, std::string_view prefix);

inline constexpr size_t kMaxUploadBytes = 3 * 1024 * 1024;  // above the client's 2 MiB
inline constexpr size_t kMaxUploadField = 64 * 1024;

// The object-store side of uploads: the form-upload endpoint and public reads.
class ObjectService {
 public:
  ObjectService(const ServerConfig& config, Store& store) : config_(config), store_(store) {}

  HttpOutcome accept(const UploadForm& form, int64_t now, const std::string& host);
  HttpOutcome get(std::string_view key, const std::string& host);

  static HttpOutcome error(int status, std::string_view code, std::string_view message,
                           const std::string& host);

 private:
  const ServerConfig& config_;
  Store& store_;
};

}  // namespace velmaro
