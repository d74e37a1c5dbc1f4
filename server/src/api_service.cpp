/*
 * Serves every API operation. handle() takes a decoded form, and answer() refuses repeated field
 * names, then checks the signed envelope: platform, uid, device, version, a timestamp inside the
 * configured window, and the signature. dispatch() then finds the route; for routes that need a
 * user it loads the caller from the store, keeps the session's record current, and calls the
 * handler. Handlers read fields through Call's readers, which throw Refusal on bad input. handle()
 * catches that and other std::exception faults and turns them into JSON text. The account handlers
 * pair the store's failure counters and lock times with the password hasher.
 */
#include "api_service.h"

#include <sodium.h>

#include <charconv>
#include <chrono>
#include <cstdio>

#include "json_text.h"
#include "time_split.h"
#include "velmaro/crypto.h"
#include "velmaro/email_rule.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"

namespace velmaro {

using nlohmann::json;
using protocol::Origin;
namespace op = protocol::op;
namespace field = protocol::field;

namespace {

// Byte limits passed to Call::text as maxBytes. The content limit is the largest field by far.
constexpr size_t kShortField = 256;
constexpr size_t kUrlField = 2048;
constexpr size_t kDeviceField = 512;
constexpr size_t kContentField = 2 * 1024 * 1024;  // the client's own file limit

// Window, limit and lock time given to store_.recordFailure for the login keys, all in seconds.
// There is one counter per account and a looser one per client address.
constexpr int64_t kLoginWindow = 15 * 60;
constexpr int64_t kLoginAccountLimit = 5;
constexpr int64_t kLoginAddressLimit = 30;
constexpr int64_t kLoginLock = 15 * 60;
// The same shape for share-code lookups: a one-hour window, with the window reused as the lock
// time.
constexpr int64_t kShareWindow = 60 * 60;
constexpr int64_t kShareUserLimit = 10;
constexpr int64_t kShareAddressLimit = 30;
// A mailed code is stored with this lifetime and try count, and verifyCode refuses a new one
// within kCodeResendGap seconds of the last.
constexpr int64_t kCodeLifetime = 10 * 60;
constexpr int64_t kCodeTries = 5;
constexpr int64_t kCodeResendGap = 60;
// kResetLimit counts wrong codes per account and kCodeMailLimit counts code requests per address,
// each over one hour.
constexpr int64_t kResetLimit = 10;
constexpr int64_t kCodeMailLimit = 10;
// Upload grants expire this many seconds after the call's time.
constexpr int64_t kGrantLifetime = 60 * 60;

// A refusal with its answer; thrown by the field readers, caught in handle().
struct Refusal {
  // The complete failure answer, written by handle() as it stands.
  json answer;
};

// The base of every refusal: succeed 0 and the localised text.
json failure(const std::string& text) {
  return json{{field::kSucceed, 0}, {field::kErrorDesc, text}};
}
// The base of every successful answer; handlers add their own keys to the returned value.
json success() {
  json out(json::value_t::object);
  auto& o = out.get_ref<json::object_t&>();
  o.emplace(field::kSucceed, 1);
  o.emplace(field::kErrorDesc, "");
  return out;
}

// `"key":`, after a comma unless it opens the object.
void appendKey(std::string& out, std::string_view key) {
  // out must not be empty, since back() is read. A key right after '{' gets no comma, and any
  // other key follows a written value.
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// True only for exactly n characters of 0-9 or a-f, so uppercase hex is refused.
bool isLowerHex(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An empty string is false, and signs are refused, so "" or "-1" never reaches a number parser as
// a valid id.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Refuses DEL and every byte below 0x20, except LF, CR and tab when multiline. Bytes of 0x80 and
// above pass, because UTF-8 is checked separately.
bool hasControl(std::string_view s, bool multiline) {
  for (unsigned char c : s) {
    if (c == 0x7F) return true;
    if (c < 0x20 && !(multiline && (c == '\n' || c == '\r' || c == '\t'))) return true;
  }
  return false;
}

// Strips only ASCII space, tab, CR and LF from both ends; inner whitespace stays.
std::string trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool isWebAddress(std::string_view url) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
  // Any space, control byte or DEL anywhere refuses the address, not only at its ends.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  const size_t hostStart = url.find("//") + 2;
  return hostStart < url.size() && url[hostStart] != '/';
}

// Returns 2*bytes lowercase hex characters. sodium_bin2hex writes a terminating NUL, hence the
// extra byte removed afterwards. randomHex(16) gives the 32 characters that dispatch() expects of
// a uid.
std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  out.pop_back();
  return out;
}

// sizeof minus one leaves out the literal's terminating NUL, so indexes run over the 62 letters
// and digits and randombytes_uniform keeps the choice unbiased.
std::string randomAlnum(size_t n) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(n, '\0');
  for (char& c : out) c = kChars[randombytes_uniform(sizeof(kChars) - 1)];
  return out;
}

// Returns 64 lowercase hex characters.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char out[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(out, sizeof(out), digest, sizeof(digest));
  return out;
}

// UTC with second precision, for example 0 gives "1970-01-01T00:00:00Z".
std::string iso8601(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The whole string must parse as an integer: "123" gives 123, while "1.2.3", "" or an overflowing
// number give 0.
int64_t buildNumber(std::string_view version) {
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(version.data(), version.data() + version.size(), n);
  return (ec == std::errc() && ptr == version.data() + version.size()) ? n : 0;
}

}  // namespace

// Returns the first name found twice, comparing every pair, or an empty string when all names
// differ.
std::string Form::duplicate() const {
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t k = i + 1; k < fields.size(); ++k) {
      if (fields[i].first == fields[k].first) return fields[i].first;
    }
  }
  return {};
}

// Per-request state. answer() fills the envelope strings, and caller is filled by dispatch() only
// for routes that need a user.
struct ApiService::Call {
  const Form& form;
  const RequestInfo& info;
  std::string uid;
  std::string device;
  std::string platform;
  std::string version;
  CallerView caller;

  // A failure answer in the request's language, optionally naming a field or limit.
  json refuse(Msg m, std::string_view detail = {}) const {
    return failure(message(m, info.lang, detail));
  }

  // A text field that must be present, within `maxBytes`, valid UTF-8, and
  // free of control characters (line breaks only where `multiline`).
  std::string text(std::string_view name, size_t maxBytes, bool multiline = false) const {
    // Checked in this order: missing, then over maxBytes, then invalid UTF-8 or control
    // characters. Each throws a Refusal naming the field.
    const std::string* v = form.find(name);
    if (!v) throw Refusal{refuse(Msg::MissingField, name)};
    if (v->size() > maxBytes) throw Refusal{refuse(Msg::FieldTooLong, name)};
    if (!crypto::isValidUtf8(*v) || hasControl(*v, multiline)) {
      throw Refusal{refuse(Msg::NotText, name)};
    }
    return *v;
  }

  int64_t sourceId(std::string_view name) const {
    // 19 bytes is the digit count of the largest int64_t. A larger value makes from_chars report
    // out of range, and "0" or "000" fail the id <= 0 test.
    const std::string v = text(name, 19);
    int64_t id = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
    if (!allDigits(v) || ec != std::errc() || id <= 0) throw Refusal{refuse(Msg::BadId)};
    return id;
  }

  void requireOrigin(Origin origin) const {
    // The form's from value, at most 4 bytes, must equal the text for the origin that the handler
    // expects.
    if (text(field::kFrom, 4) != protocol::originText(origin)) {
      throw Refusal{refuse(Msg::BadOrigin)};
    }
  }

  std::string name() const {
    // Read with four times the limit so that surrounding whitespace is not refused before
    // trimming. The trimmed name must then hold 1 to kShortField bytes.
    const std::string n = trim(text(field::kName, 4 * kShortField));
    if (n.empty()) throw Refusal{refuse(Msg::NameRequired)};
    if (n.size() > kShortField) throw Refusal{refuse(Msg::NameTooLong)};
    return n;
  }

  std::string webAddress(std::string_view field) const {
    // Trimmed before the check, and the trimmed form is the one stored.
    const std::string url = trim(text(field, kUrlField));
    if (!isWebAddress(url)) throw Refusal{refuse(Msg::BadUrl)};
    return url;
  }

  std::string md5(std::string_view field) const {
    // Up to 64 bytes are read so that an over-long value gets BadMd5 rather than FieldTooLong. It
    // must be exactly 32 lowercase hex characters.
    const std::string v = text(field, 64);
    if (!isLowerHex(v, 32)) throw Refusal{refuse(Msg::BadMd5)};
    return v;
  }

  std::string account() const {
    const std::string a = text(field::kAccount, kShortField);
    // Accepts only what _verifyEmail accepts.
    if (!_verifyEmail(a)) throw Refusal{refuse(Msg::BadEmail)};
    return a;
  }

  std::string passDigest() const {
    // The password arrives as a 32-character lowercase hex digest, not as typed.
    const std::string p = text(field::kPass, 64);
    if (!isLowerHex(p, 32)) throw Refusal{refuse(Msg::BadPassDigest)};
    return p;
  }

  json locked(int64_t until) const {
    // Rounds the remaining seconds up to whole minutes, with a minimum of 1. A lock 61 s away
    // gives (61+59)/60 = 2, and one already past gives 1.
    const int64_t minutes = std::max<int64_t>(1, (until - info.now + 59) / 60);
    return refuse(Msg::TooManyAttempts, std::to_string(minutes));
  }
};

// Keeps references only, so the config, store, hasher and mailer must outlive the service.
ApiService::ApiService(const ServerConfig& config, Store& store, PasswordHasher& hasher,
                       Mailer& mailer)
    : config_(config), store_(store), hasher_(hasher), mailer_(mailer) {}

// The value stays null, and text() returns text_ unchanged.
Answer Answer::written(std::string text) {
  Answer a{nlohmann::json()};
  a.text_ = std::move(text);
  a.written_ = true;
  return a;
}

// Rvalue-qualified because it moves text_ out, so it is called once, on a temporary.
std::string Answer::text() && { return written_ ? std::move(text_) : jsonText(value_); }

std::string ApiService::handle(std::string_view operation, const Form& form,
                               const RequestInfo& info) {
  // The envelope strings and caller start empty until answer() and dispatch() fill them.
  Call call{form, info, {}, {}, {}, {}, {}};
  try {
    // Written here, inside the try: a stored text that is not UTF-8 makes the
    // writer throw, and that must answer as any other fault does.
    return answer(operation, call).text();
  } catch (const Refusal& r) {
    // A refusal's answer is written as built.
    return jsonText(r.answer);
  } catch (const std::exception& e) {
    // The cause goes to the server's log, never to the client.
    std::fprintf(stderr, "error in %.*s: %s\n", static_cast<int>(operation.size()),
                 operation.data(), e.what());
    // The client gets only the generic server error in its language.
    return jsonText(call.refuse(Msg::ServerError));
  }
}

Answer ApiService::answer(std::string_view operation, Call& call) {
  // Repeated names are refused before any reader runs, so each find() sees a single value.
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
  // Exactly ten digits, whole seconds, are checked before stoll, which would otherwise throw on
  // signs or letters.
  if (timestamp.size() != 10 || !allDigits(timestamp)) return call.refuse(Msg::BadSignature);
  const int64_t ts = std::stoll(timestamp);
  // The window is symmetric. With a window of 300 and now 1000, timestamps 700 to 1300 pass.
  if (ts < call.info.now - config_.timestampWindowSeconds ||
      ts > call.info.now + config_.timestampWindowSeconds) {
    return call.refuse(Msg::ClockSkew);
  }
  // The signature covers the uid and the timestamp, using the configured salt, key and IV.
  if (!signing::signatureMatches(sign, call.uid, timestamp, config_.clientSalt, config_.cipherKey,
                                 config_.cipherIv)) {
    return call.refuse(Msg::BadSignature);
  }
  // Records when the envelope finished in this thread's request timings.
  threadRequest().envelopeChecked = RequestTimes::Clock::now();
  return dispatch(operation, call);
}

Answer ApiService::dispatch(std::string_view op, Call& call) {
  using Handler = Answer (ApiService::*)(Call&);
  // also selects which extra data store_.caller loads with the session, such as the source list
  // for list or the update notice for check.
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
  };
  // A linear scan over a short static table; an unmatched operation falls through to
  // UnknownOperation.
  for (const Route& route : kRoutes) {
    if (route.path != op) continue;
    if (route.needsUser) {
      // Identifiers are 128-bit random hex; anything else cannot be an account.
      if (!isLowerHex(call.uid, 32)) return failure(protocol::kNoSession);
      call.caller = store_.caller(call.uid, call.device, route.also);
      // An ended session or a deleted account answers nothing but the check
      // that tells the device to sign out.
      const bool ended = call.caller.kicked || !call.caller.userExists;
      // A kicked session or a missing account reaches only check; every other route answers no
      // session.
      if (ended && route.handler != &ApiService::check) return failure(protocol::kNoSession);
      // A device without a session gets one with a final argument of false. An existing one is
      // written only when platform or version changed or 60 s have passed: lastSeen 1000 gives no
      // write at 1059 and a write at 1060.
      if (call.caller.userExists) {
        if (!call.caller.hasSession) {
          store_.touchSession(call.uid, call.device, call.platform, call.version, call.info.now,
                              false);
        } else if (call.caller.platform != call.platform || call.caller.version != call.version ||
                   call.info.now - call.caller.lastSeen >= 60) {
          store_.noteSeen(call.uid, call.device, call.platform, call.version, call.info.now);
        }
      }
    }
    // Calls the handler through its member pointer.
    return (this->*route.handler)(call);
  }
  return call.refuse(Msg::UnknownOperation);
}

std::string ApiService::userRecord(const std::string& uid, const std::string& account) const {
  // {"account":...,"id":...}: the keys in the order the JSON library writes them.
  std::string user = "{";
  appendKey(user, field::kAccount);
  appendJsonString(user, account);
  appendKey(user, field::kId);
  appendJsonString(user, uid);
  user += '}';
  return crypto::aesEncode(user, config_.cipherKey, config_.cipherIv);
}

json ApiService::userAnswer(const std::string& uid, const std::string& account) const {
  // The success base plus the enciphered user record.
  json answer = success();
  answer[field::kUser] = userRecord(uid, account);
  return answer;
}

void ApiService::appendSourceText(std::string& out, const SourceRecord& s) {
  // The keys in the order the JSON library writes them (sorted), so that the
  // text is the one a built value would give.
  out += '{';
  appendKey(out, field::kContent);
  appendJsonString(out, s.content);
  appendKey(out, field::kFrom);
  out += std::to_string(s.origin);
  appendKey(out, field::kId);
  appendJsonString(out, std::to_string(s.id));
  appendKey(out, field::kName);
  appendJsonString(out, s.name);
  appendKey(out, field::kShareCode);
  out += std::to_string(s.shareCode);
  appendKey(out, field::kState);
  out += std::to_string(s.state);
  appendKey(out, field::kUrl);
  appendJsonString(out, s.url);
  appendKey(out, field::kUserId);
  appendJsonString(out, s.userId);
  out += '}';
}

json ApiService::sourceJson(const SourceRecord& s) const {
  // Off the busy path: one writer for both forms keeps them the same.
  std::string text;
  appendSourceText(text, s);
  return json::parse(text);
}

// ---- accounts -------------------------------------------------------------

Answer ApiService::signup(Call& call) {
  // Field checks come first, then the busy check, then the duplicate account check, before any
  // hashing is spent.
  const std::string account = call.account();
  const std::string digest = call.passDigest();
  if (hasher_.busy()) return call.refuse(Msg::Busy);
  if (store_.userByAccount(account)) return call.refuse(Msg::AccountExists);
  const auto hash = hasher_.hash(digest);
  // An empty result from the hasher means it could not take the work.
  if (!hash) return call.refuse(Msg::Busy);
  const std::string uid = randomHex(16);
  // A false from createUser is also answered as an existing account.
  if (!store_.createUser(UserRecord{uid, account, *hash}, call.info.now)) {
    return call.refuse(Msg::AccountExists);
  }
  // Opens the new account's session on this device, with a final argument of true.
  store_.touchSession(uid, call.device, call.platform, call.version, call.info.now, true);
  return userAnswer(uid, account);
}

Answer ApiService::login(Call& call) {
  const std::string account = call.account();
  const std::string digest = call.passDigest();
  // Failures are counted per account and per client address, so spreading guesses over accounts
  // still meets the address limit.
  const std::string accountKey = "login:account:" + account;
  const std::string addressKey = "login:address:" + call.info.clientAddress;
  const int64_t now = call.info.now;
  // A burst of logins beyond what the hashing threads take is refused before
  // it costs the database anything.
  if (hasher_.busy()) return call.refuse(Msg::Busy);
  // A zero from both means not locked; otherwise the later lock time is reported.
  if (int64_t until =
          std::max(store_.lockedUntil(accountKey, now), store_.lockedUntil(addressKey, now))) {
    return call.locked(until);
  }
  const auto user = store_.userByAccount(account);
  // An unknown account is verified against an empty hash. An empty optional means the hasher was
  // busy, and false means a wrong password.
  const auto ok = hasher_.verify(user ? user->passHash : std::string(), digest);
  if (!ok) return call.refuse(Msg::Busy);
  if (!*ok) {
    // Both counters grow on each failure, and a nonzero time from either locks the reply.
    const int64_t until = std::max(
        store_.recordFailure(accountKey, now, kLoginWindow, kLoginAccountLimit, kLoginLock),
        store_.recordFailure(addressKey, now, kLoginWindow, kLoginAddressLimit, kLoginLock));
    return until ? call.locked(until) : call.refuse(Msg::LoginFailed);
  }
  // Only the account counter is cleared; the address counter keeps its count.
  store_.clearFailures(accountKey);
  store_.touchSession(user->id, call.device, call.platform, call.version, now, true);
  return userAnswer(user->id, user->account);
}

Answer ApiService::verifyCode(Call& call) {
  const std::string account = call.account();
  // reset-password is the only action accepted.
  if (call.text(field::kAction, kShortField) != protocol::kActionResetPass)
    return call.refuse(Msg::BadAction);
  const int64_t now = call.info.now;
  const std::string addressKey = "code:address:" + call.info.clientAddress;
  if (int64_t until = store_.lockedUntil(addressKey, now)) return call.locked(until);
  const auto user = store_.userByAccount(account);
  // Every request from one address counts, so mail cannot be sent in bulk.
  if (int64_t until = store_.recordFailure(addressKey, now, 3600, kCodeMailLimit, 3600)) {
    return call.locked(until);
  }
  // An unknown account answers like a known one: the answer must not tell
  // which addresses have accounts.
  if (!user) return success();
  // A second code within 60 s of the last is refused.
  if (auto sent = store_.codeSentAt(user->id); sent && now - *sent < kCodeResendGap) {
    return call.refuse(Msg::CodeTooSoon);
  }
  char code[8];
  // Six digits, zero-padded, from 000000 to 999999; code holds them and the NUL. Only the SHA-256
  // of uid:code is stored.
  std::snprintf(code, sizeof(code), "%06u", randombytes_uniform(1000000));
  store_.putCode(user->id, sha256Hex(user->id + ":" + code), now + kCodeLifetime, kCodeTries, now);
  const std::string body =
      call.info.lang == Lang::Zh
          ? std::string("您的验证码是 ") + code + "，10 分钟内有效。"
          : std::string("Your verification code is ") + code + ". It is valid for 10 minutes.";
  // A mail failure answers a server error, though the new code has already been stored.
  if (!mailer_.send(account, "Velmaro verification code", body)) {
    return call.refuse(Msg::ServerError);
  }
  return success();
}

Answer ApiService::resetPass(Call& call) {
  const std::string account = call.account();
  const std::string code = call.text(field::kVerifyCode, 16);
  const std::string digest = call.passDigest();
  // The code's form is checked before any store access.
  if (code.size() != 6 || !allDigits(code)) return call.refuse(Msg::BadCode);
  const int64_t now = call.info.now;
  const std::string key = "reset:account:" + account;
  if (int64_t until = store_.lockedUntil(key, now)) return call.locked(until);
  const auto user = store_.userByAccount(account);
  if (!user) return call.refuse(Msg::BadCode);
  // Hash first: a busy answer must not have spent the code.
  const auto hash = hasher_.hash(digest);
  if (!hash) return call.refuse(Msg::Busy);
  // A wrong or spent code counts against the account's reset key, with ten per hour before a
  // one-hour lock.
  if (!store_.useCode(user->id, sha256Hex(user->id + ":" + code), now)) {
    if (int64_t until = store_.recordFailure(key, now, 3600, kResetLimit, 3600)) {
      return call.locked(until);
    }
    return call.refuse(Msg::BadCode);
  }
  store_.setPassword(user->id, *hash);
  // Whoever held the old password is signed out everywhere.
  store_.kickAll(user->id);
  // After a reset both the login and the reset counters for the account start from zero.
  store_.clearFailures("login:account:" + account);
  store_.clearFailures(key);
  return success();
}

Answer ApiService::check(Call& call) {
  json answer = success();
  // Defaults to no update; a notice replaces all four fields.
  answer[field::kUpdate] = 0;
  answer[field::kUpdateUrl] = "";
  answer[field::kForcedUpdate] = 0;
  answer[field::kUpdateType] = "";
  if (const auto& notice = call.caller.notice;
      notice && (notice->belowBuild == 0 || buildNumber(call.version) < notice->belowBuild)) {
    answer[field::kUpdate] = 1;
    answer[field::kUpdateUrl] = notice->url;
    answer[field::kForcedUpdate] = notice->forced;
    answer[field::kUpdateType] = notice->type;
  }
  // A well-formed identifier that names no account was deleted (or never
  // existed): every device still holding it signs out. Taking a kick mark and
  // answering it is one step: another process serving the same device cannot
  // deliver it a second time.
  const bool kicked =
      !call.caller.userExists || (call.caller.kicked && store_.takeKick(call.uid, call.device));
  answer[field::kKickOut] = kicked ? 1 : 0;
  // A signed-out device gets an empty user instead of a record.
  answer[field::kUser] = kicked ? std::string() : userRecord(call.uid, call.caller.account);
  return answer;
}

Answer ApiService::deleteAccount(Call& call) {
  // The form's user id must match the envelope uid, so only the session's own account is deleted.
  if (call.text(field::kUserId, 64) != call.uid) return call.refuse(Msg::NotOwnAccount);
  store_.deleteUser(call.uid);
  return success();
}

Answer ApiService::stsToken(Call& call) {
  UploadGrant grant;
  // The token itself goes only to the client; the store keeps its SHA-256. Keys are limited to the
  // url/ prefix.
  grant.accessKeyId = "STS." + randomAlnum(24);
  grant.secret = randomAlnum(40);
  const std::string token = randomAlnum(64);
  grant.tokenHash = sha256Hex(token);
  grant.userId = call.uid;
  grant.keyPrefix = "url/";
  grant.expiresAt = call.info.now + kGrantLifetime;
  // Issue time in wall-clock milliseconds, taken apart from info.now, which has only seconds.
  grant.issuedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  store_.insertGrant(grant, call.info.now);
  json answer = success();
  answer[field::kStsToken] = json{{"AccessKeyId", grant.accessKeyId},
                                  {"AccessKeySecret", grant.secret},
                                  {"SecurityToken", token},
                                  {"Expiration", iso8601(grant.expiresAt)}};
  return answer;
}

// ---- play sources ------------------------------------------------------------

Answer ApiService::list(Call& call) {
  // The success fields plus the list, with keys in sorted order, written without building a value.
  std::string out = "{";
  appendKey(out, field::kErrorDesc);
  out += "\"\"";
  appendKey(out, field::kMyChannelLists);
  out += '[';
  for (const auto& s : call.caller.sources) {
    // Commas go before every element but the first.
    if (out.back() != '[') out += ',';
    appendSourceText(out, s);
  }
  out += ']';
  appendKey(out, field::kSucceed);
  out += "1}";
  return Answer::written(std::move(out));
}

Answer ApiService::remove(Call& call) {
  // A false from deleteSource is answered as not found.
  if (!store_.deleteSource(call.uid, call.sourceId(field::kMyChannelListId))) {
    return call.refuse(Msg::SourceNotFound);
  }
  return success();
}

json ApiService::addSource(Call& call, SourceRecord& source) {
  // The owner comes from the envelope uid, never from the form.
  source.userId = call.uid;
  // Only LimitReached is refused here; any other outcome answers the source.
  if (store_.insertSource(source, config_.maxSourcesPerAccount, call.info.now) ==
      InsertOutcome::LimitReached) {
    return call.refuse(Msg::SourceLimit, std::to_string(config_.maxSourcesPerAccount));
  }
  json answer = success();
  answer[field::kMyChannelList] = sourceJson(source);
  return answer;
}

Answer ApiService::addFromUrl(Call& call) {
  call.requireOrigin(Origin::Url);
  SourceRecord s;
  s.origin = protocol::code(Origin::Url);
  s.name = call.name();
  s.url = call.webAddress(field::kUrl);
  return addSource(call, s);
}

Answer ApiService::addFromFile(Call& call) {
  call.requireOrigin(Origin::LocalFile);
  SourceRecord s;
  s.origin = protocol::code(Origin::LocalFile);
  s.name = call.name();
  s.content = call.text(field::kContent, kContentField, true);
  // Whitespace-only content is refused, while the stored content keeps its original spacing.
  if (trim(s.content).empty()) return call.refuse(Msg::EmptyContent);
  s.url = call.webAddress(field::kUrl);
  s.fileMd5 = call.md5(field::kFileMd5);
  return addSource(call, s);
}

Answer ApiService::addFromShare(Call& call) {
  call.requireOrigin(Origin::ShareCode);
  const std::string name = call.name();
  const std::string code = call.text(field::kShareCode, 16);
  // Four to ten digits, so stoll gets only digits and the value fits in int64_t.
  if (code.size() < 4 || code.size() > 10 || !allDigits(code)) {
    return call.refuse(Msg::BadShareCode);
  }
  const int64_t now = call.info.now;
  const std::string userKey = "share:user:" + call.uid;
  const std::string addressKey = "share:address:" + call.info.clientAddress;
  // Checked before the lookup, so a locked user or address costs no search.
  if (int64_t until =
          std::max(store_.lockedUntil(userKey, now), store_.lockedUntil(addressKey, now))) {
    return call.locked(until);
  }
  const auto shared = store_.sourceByShareCode(std::stoll(code));
  if (!shared) {
    // A code that finds nothing counts for both the user and the address, as login failures do.
    const int64_t until = std::max(
        store_.recordFailure(userKey, now, kShareWindow, kShareUserLimit, kShareWindow),
        store_.recordFailure(addressKey, now, kShareWindow, kShareAddressLimit, kShareWindow));
    return until ? call.locked(until) : call.refuse(Msg::ShareCodeNotFound);
  }
  // Copies the shared url, content and digest under the caller's own name, with this origin and no
  // share code of its own.
  SourceRecord s;
  s.origin = protocol::code(Origin::ShareCode);
  s.name = name;
  s.url = shared->url;
  s.content = shared->content;
  s.fileMd5 = shared->fileMd5;
  return addSource(call, s);
}

Answer ApiService::editName(Call& call) {
  // The id is read before the name, so a bad id is reported first.
  const int64_t id = call.sourceId(field::kMyChannelListId);
  const auto s = store_.renameSource(call.uid, id, call.name());
  if (!s) return call.refuse(Msg::SourceNotFound);
  json answer = success();
  answer[field::kMyChannelList] = sourceJson(*s);
  return answer;
}

Answer ApiService::editFromFile(Call& call) {
  const int64_t id = call.sourceId(field::kMyChannelListId);
  const std::string url = call.webAddress(field::kUrl);
  // A null result from replaceSourceFile is answered as not found.
  const auto s = store_.replaceSourceFile(call.uid, id, url, call.md5(field::kFileMd5));
  if (!s) return call.refuse(Msg::SourceNotFound);
  json answer = success();
  answer[field::kMyChannelList] = sourceJson(*s);
  return answer;
}

Answer ApiService::checkFileMd5(Call& call) {
  // Reads the digest from the kFileMd5 field when the form has one, otherwise from md5.
  const std::string md5 = call.md5(call.form.find(field::kFileMd5) ? "file_md5" : "md5");
  json answer = success();
  // fileExist is sent as the string "0" or "1", and shareCode is 0 when there is none.
  answer[field::kFileExist] = "0";
  answer[field::kFileUrl] = "";
  answer[field::kShareCode] = 0;
  if (const auto key = store_.firstObjectKeyWithMd5(md5)) {
    // The public address is the configured base joined to the stored object key.
    const std::string url = config_.publicBaseUrl + *key;
    answer[field::kFileExist] = "1";
    answer[field::kFileUrl] = url;
    // The bytes and their public address may be shared, a share code only
    // by its owner.
    answer[field::kShareCode] = store_.ownShareCodeForFile(call.uid, md5, url);
  }
  return answer;
}

}  // namespace velmaro
