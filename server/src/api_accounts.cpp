// The account operations: sign-up, login, the reset code and the new
// password, the session check with its update notice, and deletion.

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "api_envelope.h"
#include "json_text.h"

namespace velmaro {

using api::allDigits;
using api::appendKey;
using api::sha256Hex;
using api::success;
using nlohmann::json;
namespace field = protocol::field;

namespace {

constexpr int64_t kLoginWindow = 15 * 60;
constexpr int64_t kLoginAccountLimit = 5;
constexpr int64_t kLoginAddressLimit = 30;
constexpr int64_t kLoginLock = 15 * 60;
constexpr int64_t kCodeLifetime = 10 * 60;
constexpr int64_t kCodeTries = 5;
constexpr int64_t kCodeResendGap = 60;
constexpr int64_t kResetLimit = 10;
constexpr int64_t kCodeMailLimit = 10;

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  out.pop_back();
  return out;
}

int64_t buildNumber(std::string_view version) {
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(version.data(), version.data() + version.size(), n);
  return (ec == std::errc() && ptr == version.data() + version.size()) ? n : 0;
}

}  // namespace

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
  json answer = success();
  answer[field::kUser] = userRecord(uid, account);
  return answer;
}

Answer ApiService::signup(Call& call) {
  const std::string account = call.account();
  const std::string digest = call.passDigest();
  if (hasher_.busy()) return call.refuse(Msg::Busy);
  if (store_.userByAccount(account)) return call.refuse(Msg::AccountExists);
  const auto hash = hasher_.hash(digest);
  if (!hash) return call.refuse(Msg::Busy);
  const std::string uid = randomHex(16);
  if (!store_.createUser(UserRecord{uid, account, *hash}, call.info.now)) {
    return call.refuse(Msg::AccountExists);
  }
  store_.touchSession(uid, call.device, call.platform, call.version, call.info.now, true);
  return userAnswer(uid, account);
}

Answer ApiService::login(Call& call) {
  const std::string account = call.account();
  const std::string digest = call.passDigest();
  const std::string accountKey = "login:account:" + account;
  const std::string addressKey = "login:address:" + call.info.clientAddress;
  const int64_t now = call.info.now;
  // A burst of logins beyond what the hashing threads take is refused before
  // it costs the database anything.
  if (hasher_.busy()) return call.refuse(Msg::Busy);
  if (int64_t until =
          std::max(store_.lockedUntil(accountKey, now), store_.lockedUntil(addressKey, now))) {
    return call.locked(until);
  }
  const auto user = store_.userByAccount(account);
  const auto ok = hasher_.verify(user ? user->passHash : std::string(), digest);
  if (!ok) return call.refuse(Msg::Busy);
  if (!*ok) {
    const int64_t until = std::max(
        store_.recordFailure(accountKey, now, kLoginWindow, kLoginAccountLimit, kLoginLock),
        store_.recordFailure(addressKey, now, kLoginWindow, kLoginAddressLimit, kLoginLock));
    return until ? call.locked(until) : call.refuse(Msg::LoginFailed);
  }
  store_.clearFailures(accountKey);
  store_.touchSession(user->id, call.device, call.platform, call.version, now, true);
  return userAnswer(user->id, user->account);
}

Answer ApiService::verifyCode(Call& call) {
  const std::string account = call.account();
  if (call.text(field::kAction, api::kShortField) != protocol::kActionResetPass)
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
  if (auto sent = store_.codeSentAt(user->id); sent && now - *sent < kCodeResendGap) {
    return call.refuse(Msg::CodeTooSoon);
  }
  char code[8];
  std::snprintf(code, sizeof(code), "%06u", randombytes_uniform(1000000));
  store_.putCode(user->id, sha256Hex(user->id + ":" + code), now + kCodeLifetime, kCodeTries, now);
  const std::string body =
      call.info.lang == Lang::Zh
          ? std::string("您的验证码是 ") + code + "，10 分钟内有效。"
          : std::string("Your verification code is ") + code + ". It is valid for 10 minutes.";
  if (!mailer_.send(account, "Velmaro verification code", body)) {
    return call.refuse(Msg::ServerError);
  }
  return success();
}

Answer ApiService::resetPass(Call& call) {
  const std::string account = call.account();
  const std::string code = call.text(field::kVerifyCode, 16);
  const std::string digest = call.passDigest();
  if (code.size() != 6 || !allDigits(code)) return call.refuse(Msg::BadCode);
  const int64_t now = call.info.now;
  const std::string key = "reset:account:" + account;
  if (int64_t until = store_.lockedUntil(key, now)) return call.locked(until);
  const auto user = store_.userByAccount(account);
  if (!user) return call.refuse(Msg::BadCode);
  // Hash first: a busy answer must not have spent the code.
  const auto hash = hasher_.hash(digest);
  if (!hash) return call.refuse(Msg::Busy);
  if (!store_.useCode(user->id, sha256Hex(user->id + ":" + code), now)) {
    if (int64_t until = store_.recordFailure(key, now, 3600, kResetLimit, 3600)) {
      return call.locked(until);
    }
    return call.refuse(Msg::BadCode);
  }
  store_.setPassword(user->id, *hash);
  // Whoever held the old password is signed out everywhere.
  store_.kickAll(user->id);
  store_.clearFailures("login:account:" + account);
  store_.clearFailures(key);
  return success();
}

Answer ApiService::check(Call& call) {
  json answer = success();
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
  answer[field::kUser] = kicked ? std::string() : userRecord(call.uid, call.caller.account);
  return answer;
}

Answer ApiService::deleteAccount(Call& call) {
  if (call.text(field::kUserId, 64) != call.uid) return call.refuse(Msg::NotOwnAccount);
  store_.deleteUser(call.uid);
  return success();
}

}  // namespace velmaro
