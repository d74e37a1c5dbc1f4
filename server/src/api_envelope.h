#pragma once

// The parts of the API every operation shares: the answer's shape, the field
// readers that refuse bad input, and one call's envelope. Only the api_*.cpp
// files include it; the rest of the server sees api_service.h.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "api_service.h"
#include "velmaro/crypto.h"
#include "velmaro/email_rule.h"
#include "velmaro/protocol.h"

namespace velmaro::api {

constexpr size_t kShortField = 256;
constexpr size_t kUrlField = 2048;

// A refusal with its answer; thrown by the field readers, caught in handle().
struct Refusal {
  nlohmann::json answer;
};

inline nlohmann::json failure(const std::string& text) {
  return nlohmann::json{{protocol::field::kSucceed, 0}, {protocol::field::kErrorDesc, text}};
}

inline nlohmann::json success() {
  nlohmann::json out(nlohmann::json::value_t::object);
  auto& o = out.get_ref<nlohmann::json::object_t&>();
  o.emplace(protocol::field::kSucceed, 1);
  o.emplace(protocol::field::kErrorDesc, "");
  return out;
}

// `"key":`, after a comma unless it opens the object.
inline void appendKey(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

inline bool isLowerHex(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

inline bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

inline bool hasControl(std::string_view s, bool multiline) {
  for (unsigned char c : s) {
    if (c == 0x7F) return true;
    if (c < 0x20 && !(multiline && (c == '\n' || c == '\r' || c == '\t'))) return true;
  }
  return false;
}

inline std::string trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool isWebAddress(std::string_view url);
std::string sha256Hex(std::string_view text);
// The form of every time an answer carries: "2026-01-31T23:59:59Z", UTC.
void appendIso8601(std::string& out, int64_t seconds);
std::string iso8601(int64_t seconds);

}  // namespace velmaro::api

namespace velmaro {

// One request as the operations see it: the form, the envelope's fields once
// checked, and what the store knows of the caller.
struct ApiService::Call {
  const Form& form;
  const RequestInfo& info;
  std::string uid;
  std::string device;
  std::string platform;
  std::string version;
  CallerView caller;

  nlohmann::json refuse(Msg m, std::string_view detail = {}) const {
    return api::failure(message(m, info.lang, detail));
  }

  // A text field that must be present, within `maxBytes`, valid UTF-8, and
  // free of control characters (line breaks only where `multiline`).
  std::string text(std::string_view name, size_t maxBytes, bool multiline = false) const {
    const std::string* v = form.find(name);
    if (!v) throw api::Refusal{refuse(Msg::MissingField, name)};
    if (v->size() > maxBytes) throw api::Refusal{refuse(Msg::FieldTooLong, name)};
    if (!crypto::isValidUtf8(*v) || api::hasControl(*v, multiline)) {
      throw api::Refusal{refuse(Msg::NotText, name)};
    }
    return *v;
  }

  int64_t sourceId(std::string_view name) const {
    const std::string v = text(name, 19);
    int64_t id = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
    if (!api::allDigits(v) || ec != std::errc() || id <= 0) {
      throw api::Refusal{refuse(Msg::BadId)};
    }
    return id;
  }

  void requireOrigin(protocol::Origin origin) const {
    if (text(protocol::field::kFrom, 4) != protocol::originText(origin)) {
      throw api::Refusal{refuse(Msg::BadOrigin)};
    }
  }

  std::string name() const {
    const std::string n = api::trim(text(protocol::field::kName, 4 * api::kShortField));
    if (n.empty()) throw api::Refusal{refuse(Msg::NameRequired)};
    if (n.size() > api::kShortField) throw api::Refusal{refuse(Msg::NameTooLong)};
    return n;
  }

  std::string webAddress(std::string_view field) const {
    const std::string url = api::trim(text(field, api::kUrlField));
    if (!api::isWebAddress(url)) throw api::Refusal{refuse(Msg::BadUrl)};
    return url;
  }

  std::string md5(std::string_view field) const {
    const std::string v = text(field, 64);
    if (!api::isLowerHex(v, 32)) throw api::Refusal{refuse(Msg::BadMd5)};
    return v;
  }

  std::string account() const {
    const std::string a = text(protocol::field::kAccount, api::kShortField);
    if (!_verifyEmail(a)) throw api::Refusal{refuse(Msg::BadEmail)};
    return a;
  }

  std::string passDigest() const {
    const std::string p = text(protocol::field::kPass, 64);
    if (!api::isLowerHex(p, 32)) throw api::Refusal{refuse(Msg::BadPassDigest)};
    return p;
  }

  nlohmann::json locked(int64_t until) const {
    const int64_t minutes = std::max<int64_t>(1, (until - info.now + 59) / 60);
    return refuse(Msg::TooManyAttempts, std::to_string(minutes));
  }
};

}  // namespace velmaro
