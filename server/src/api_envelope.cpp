/*
 * The request path every API operation shares. handle() wraps one call and always returns JSON
 * text. answer() checks the envelope: no repeated field, a ten-digit timestamp inside the
 * configured window, and a matching signature. dispatch() then finds the route and, for routes
 * that need a user, loads the caller from the store and keeps its session record current before
 * the handler runs. Field readers throw api::Refusal, and handle() turns that, or any other
 * exception, into a failure answer. Helpers for web addresses, ISO 8601 times and SHA-256 hex sit
 * beside it.
 */
#include "api_envelope.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>

#include "json_text.h"
#include "time_split.h"
#include "velmaro/request_sign.h"

namespace velmaro {

namespace op = protocol::op;
namespace field = protocol::field;
using api::allDigits;
using api::failure;
using api::isLowerHex;

namespace {

constexpr size_t kDeviceField = 512;

}  // namespace

namespace api {

bool isWebAddress(std::string_view url) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  const size_t hostStart = url.find("//") + 2;
  return hostStart < url.size() && url[hostStart] != '/';
}

void appendIso8601(std::string& out, int64_t seconds) {
  // By hand rather than gmtime and strftime: the favourites list writes one
  // per entry. Days to the civil date as in H. Hinnant's civil_from_days; a
  // stored time is never before 1970 nor after 9999.
  const int64_t days = std::max<int64_t>(seconds, 0) / 86400;
  // Negative times write as the epoch. Worked case: 86400 gives days 1, z 719469, era 4, doe
  // 135081, yoe 369, doy 307, mp 10, day 2, month 1 and year 1970, so the text is
  // "1970-01-02T00:00:00Z".
  const int64_t secs = std::max<int64_t>(seconds, 0) % 86400;
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[] = "0000-00-00T00:00:00Z";
  // Writes `v` in the `width` digits that end at `last`.
  const auto put = [&text](size_t last, int64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i, v /= 10) text[last - i] = static_cast<char>('0' + v % 10);
  };
  put(3, year, 4);
  put(6, month, 2);
  put(9, day, 2);
  put(12, secs / 3600, 2);
  put(15, secs / 60 % 60, 2);
  put(18, secs % 60, 2);
  // 20 characters: the template's terminating NUL is left out.
  out.append(text, sizeof(text) - 1);
}

std::string iso8601(int64_t seconds) {
  std::string out;
  appendIso8601(out, seconds);
  return out;
}

// Always 64 lowercase hex characters. sodium_bin2hex also writes the terminating NUL into the
// 65-byte buffer.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char out[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(out, sizeof(out), digest, sizeof(digest));
  return out;
}

}  // namespace api

// Compares every pair of fields. It returns the first name, in form order, that appears again, or
// an empty string when no name repeats.
std::string Form::duplicate() const {
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t k = i + 1; k < fields.size(); ++k) {
      if (fields[i].first == fields[k].first) return fields[i].first;
    }
  }
  return {};
}

ApiService::ApiService(const ServerConfig& config, Store& store, PasswordHasher& hasher,
                       Mailer& mailer)
    : config_(config), store_(store), hasher_(hasher), mailer_(mailer) {}

// An answer whose text is already written. Its JSON value stays null, and text() returns the
// stored text instead of writing the value.
Answer Answer::written(std::string text) {
  Answer a{nlohmann::json()};
  a.text_ = std::move(text);
  a.written_ = true;
  return a;
}

// Callable only on an rvalue, so the stored text can be moved out rather than copied.
std::string Answer::text() && { return written_ ? std::move(text_) : jsonText(value_); }

std::string ApiService::handle(std::string_view operation, const Form& form,
                               const RequestInfo& info) {
  // The envelope fields and the caller start empty; answer() and dispatch() fill them in.
  Call call{form, info, {}, {}, {}, {}, {}};
  try {
    // Written here, inside the try: a stored text that is not UTF-8 makes the
    // writer throw, and that must answer as any other fault does.
    return answer(operation, call).text();
  } catch (const api::Refusal& r) {
    return jsonText(r.answer);
  } catch (const std::exception& e) {
    // The cause goes to the server's log, never to the client.
    std::fprintf(stderr, "error in %.*s: %s\n", static_cast<int>(operation.size()),
                 operation.data(), e.what());
    return jsonText(call.refuse(Msg::ServerError));
  }
}

// A repeated field is refused before anything is read, so each field name means one value. Each
// text() below may throw a Refusal for a missing, overlong or non-text field.
Answer ApiService::answer(std::string_view operation, Call& call) {
  if (std::string dup = call.form.duplicate(); !dup.empty()) {
    return call.refuse(Msg::DuplicateField, dup);
  }
  // The envelope comes first: nothing is looked at before it holds.
  call.platform = call.text(field::kPlatform, 32);
  call.uid = call.text(field::kUid, 64);
  call.device = call.text(field::kDevice, kDeviceField);
  call.version = call.text(field::kVersion, 64);
  const std::string timestamp = call.text(field::kTimestamp, 16);
  const std::string sign = call.text(field::kSign, 512);
  if (timestamp.size() != 10 || !allDigits(timestamp)) return call.refuse(Msg::BadSignature);
  // Exactly ten digits cannot overflow stoll. With a 300-second window and now = 1000, timestamps
  // 700 to 1300 pass.
  const int64_t ts = std::stoll(timestamp);
  if (ts < call.info.now - config_.timestampWindowSeconds ||
      ts > call.info.now + config_.timestampWindowSeconds) {
    return call.refuse(Msg::ClockSkew);
  }
  if (!signing::signatureMatches(sign, call.uid, timestamp, config_.clientSalt, config_.cipherKey,
                                 config_.cipherIv)) {
    return call.refuse(Msg::BadSignature);
  }
  // Marks on this thread's request times when the envelope passed.
  threadRequest().envelopeChecked = RequestTimes::Clock::now();
  return dispatch(operation, call);
}

// Scans the table in order. A route's `also` picks which extra caller data the store loads, with
// the session as the default. A path that no route names is refused as unknown.
Answer ApiService::dispatch(std::string_view op, Call& call) {
  using Handler = Answer (ApiService::*)(Call&);
  struct Route {
    std::string_view path;
    Handler handler;
    bool needsUser;
    CallerRead also = CallerRead::Session;
  };
  static constexpr Route kRoutes[] = {
      {op::kUserSignup, &ApiService::signup, false},
      {op::kUserLogin, &ApiService::login, false},
      {op::kUserVerifyCode, &ApiService::verifyCode, false},
      {op::kUserResetPass, &ApiService::resetPass, false},
      {op::kUserCheck, &ApiService::check, true, CallerRead::UpdateNotice},
      {op::kUserDeleteAccount, &ApiService::deleteAccount, true},
      {op::kStsToken, &ApiService::stsToken, true},
      {op::kList, &ApiService::list, true, CallerRead::Sources},
      {op::kDelete, &ApiService::remove, true},
      {op::kAddFromUrl, &ApiService::addFromUrl, true},
      {op::kAddFromFile, &ApiService::addFromFile, true},
      {op::kAddFromShare, &ApiService::addFromShare, true},
      {op::kEditName, &ApiService::editName, true},
      {op::kEditFromFile, &ApiService::editFromFile, true},
      {op::kCheckFileMd5, &ApiService::checkFileMd5, true},
      {op::kFavouriteList, &ApiService::favouriteList, true, CallerRead::Favourites},
      {op::kFavouriteAdd, &ApiService::favouriteAdd, true},
      {op::kFavouriteDelete, &ApiService::favouriteDelete, true},
  };
  for (const Route& route : kRoutes) {
    if (route.path != op) continue;
    if (route.needsUser) {
      // Identifiers are 128-bit random hex; anything else cannot be an account.
      if (!isLowerHex(call.uid, 32)) return failure(protocol::kNoSession);
      call.caller = store_.caller(call.uid, call.device, route.also);
      // An ended session or a deleted account answers nothing but the check
      // that tells the device to sign out.
      const bool ended = call.caller.kicked || !call.caller.userExists;
      // The check route still runs for an ended session, so it can tell the device to sign out.
      if (ended && route.handler != &ApiService::check) return failure(protocol::kNoSession);
      if (call.caller.userExists) {
        // A device's first request creates its session record. After that, a write happens only
        // when the platform or version changed or a minute has passed: with lastSeen 1000, now
        // 1059 writes nothing and 1060 writes.
        if (!call.caller.hasSession) {
          store_.touchSession(call.uid, call.device, call.platform, call.version, call.info.now,
                              false);
        } else if (call.caller.platform != call.platform || call.caller.version != call.version ||
                   call.info.now - call.caller.lastSeen >= 60) {
          store_.noteSeen(call.uid, call.device, call.platform, call.version, call.info.now);
        }
      }
    }
    return (this->*route.handler)(call);
  }
  return call.refuse(Msg::UnknownOperation);
}

}  // namespace velmaro
