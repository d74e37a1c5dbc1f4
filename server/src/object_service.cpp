/*
 * Checks a browser-style POST upload against an issued grant and stores the file, answering in the
 * XML error shape the client expects. accept first checks the form's fields, then the access key,
 * the security token's hash, its expiry and the policy signature. Only after that does it parse
 * the policy document and test each condition, the key's prefix and shape, and the size. get
 * serves a stored object back, but only for keys of the upload shape, always as plain text.
 */
#include "object_service.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "velmaro/crypto.h"
#include "velmaro/upload_policy.h"

namespace velmaro {

using nlohmann::json;

// Returns the first field whose name matches exactly, case included. A repeated name never reaches
// its later values. Absent names give nullptr.
const std::string* UploadForm::find(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

namespace {

// Escapes the five XML special characters so that keys, policy text and host can sit inside
// element bodies.
std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// 12 random bytes written as 24 uppercase hex characters. Each call gives a new id.
std::string requestId() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  unsigned char raw[12];
  randombytes_buf(raw, sizeof(raw));
  std::string id;
  for (unsigned char b : raw) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Succeeds only if the whole view is digits consumed by from_chars, e.g. "07" gives 7. The results
// are unchecked in parseIso8601 because every position was already checked as a digit.
bool parseDigits(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string upperHex(std::string_view lowerHex) {
  std::string out(lowerHex);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Accepts 20 characters with no fraction, or 22 to 30 with a '.' and 1 to 9 digits. The size 21
// form ("...:SS.Z") is refused. The fraction is checked but dropped, so "2030-01-02T03:04:05.123Z"
// and "...05Z" give the same second.
std::optional<int64_t> parseIso8601(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction]Z
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t.back() != 'Z') {
    return std::nullopt;
  }
  if (t.size() > 20) {
    if (t[19] != '.' || t.size() == 21 || t.size() > 30) return std::nullopt;
    for (char c : t.substr(20, t.size() - 21)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  parseDigits(t.substr(0, 4), year);
  parseDigits(t.substr(5, 2), month);
  parseDigits(t.substr(8, 2), day);
  parseDigits(t.substr(11, 2), hour);
  parseDigits(t.substr(14, 2), minute);
  parseDigits(t.substr(17, 2), second);
  // Day is only bounded by 31 for every month, and second may be 60. timegm normalises overflow,
  // so "02-31" lands in early March and second 60 rolls into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

// Each refusal sets why for the InvalidPolicyDocument message. parse is called with exceptions
// off, so bad JSON comes back discarded instead of throwing.
std::optional<UploadPolicy> parseUploadPolicy(std::string_view base64, std::string& why) {
  std::string text;
  if (base64.empty() || !crypto::base64Decode(base64, text)) {
    why = "the policy is not Base64";
    return std::nullopt;
  }
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    why = "the policy is not a JSON object";
    return std::nullopt;
  }
  UploadPolicy policy;
  const auto exp = doc.find("expiration");
  if (exp == doc.end() || !exp->is_string()) {
    why = "no expiration";
    return std::nullopt;
  }
  const auto when = parseIso8601(exp->get<std::string>());
  if (!when) {
    why = "expiration is not an ISO 8601 UTC time";
    return std::nullopt;
  }
  policy.expiration = *when;
  const auto conds = doc.find("conditions");
  if (conds == doc.end() || !conds->is_array() || conds->empty()) {
    why = "conditions must be a non-empty array";
    return std::nullopt;
  }
  for (const json& c : *conds) {
    UploadPolicy::Condition cond;
    // The condition's own JSON, quoted back in error messages.
    cond.text = c.dump();
    // {"field":"value"} means eq on the lowercased field name.
    if (c.is_object()) {
      if (c.size() != 1 || !c.begin().value().is_string()) {
        why = "bad condition " + cond.text;
        return std::nullopt;
      }
      cond.op = "eq";
      cond.field = lower(c.begin().key());
      cond.values.push_back(c.begin().value().get<std::string>());
    } else if (c.is_array() && c.size() == 3 && c[0].is_string()) {
      cond.op = lower(c[0].get<std::string>());
      // Needs integers with 0 <= min <= max, e.g. ["content-length-range", 1, 1048576].
      if (cond.op == "content-length-range") {
        if (!c[1].is_number_integer() || !c[2].is_number_integer() || c[1].get<int64_t>() < 0 ||
            c[1].get<int64_t>() > c[2].get<int64_t>()) {
          why = "bad content-length-range";
          return std::nullopt;
        }
        cond.min = c[1].get<int64_t>();
        cond.max = c[2].get<int64_t>();
      } else if (cond.op == "eq" || cond.op == "starts-with" || cond.op == "in" ||
                 cond.op == "not-in") {
        // The field is written as "$name": at least one character after the '$', which is stripped
        // and lowercased, so "$Key" becomes "key".
        if (!c[1].is_string() || c[1].get<std::string>().size() < 2 ||
            c[1].get<std::string>()[0] != '$') {
          why = "bad condition " + cond.text;
          return std::nullopt;
        }
        cond.field = lower(c[1].get<std::string>().substr(1));
        const bool list = cond.op == "in" || cond.op == "not-in";
        if (list) {
          // An empty list is a mistake in the policy (no form can meet an empty in-list);
          // say so as a bad document instead of refusing every upload later as "not allowed".
          if (!c[2].is_array() || c[2].empty()) {
            why = "bad condition " + cond.text;
            return std::nullopt;
          }
          for (const json& v : c[2]) {
            if (!v.is_string()) {
              why = "bad condition " + cond.text;
              return std::nullopt;
            }
            cond.values.push_back(v.get<std::string>());
          }
        } else {
          if (!c[2].is_string()) {
            why = "bad condition " + cond.text;
            return std::nullopt;
          }
          cond.values.push_back(c[2].get<std::string>());
        }
      } else {
        why = "unknown condition " + cond.text;
        return std::nullopt;
      }
    } else {
      why = "bad condition " + cond.text;
      return std::nullopt;
    }
    policy.conditions.push_back(std::move(cond));
  }
  return policy;
}

// A key is the prefix, then 13 digits, 6 ASCII letters and .m3u or .txt in any case. For example,
// with prefix "url/", "url/1700000000000abcDEF.M3U" passes, while "url/../x.txt" fails the length
// test of 23.
bool isUploadKey(std::string_view key, std::string_view prefix) {
  if (key.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = key.substr(prefix.size());
  if (rest.size() != 13 + 6 + 4) return false;
  for (size_t i = 0; i < 13; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  for (size_t i = 13; i < 19; ++i) {
    const char c = rest[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  const std::string ext = lower(rest.substr(19));
  return ext == ".m3u" || ext == ".txt";
}

// Every error gets a fresh RequestId; code, message and host are escaped before they go into the
// XML.
HttpOutcome ObjectService::error(int status, std::string_view code, std::string_view message,
                                 const std::string& host) {
  HttpOutcome out;
  out.status = status;
  out.contentType = "application/xml";
  out.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + xmlEscape(code) +
             "</Code>\n  <Message>" + xmlEscape(message) + "</Message>\n  <RequestId>" +
             requestId() + "</RequestId>\n  <HostId>" + xmlEscape(host) + "</HostId>\n</Error>\n";
  return out;
}

// The order of checks decides which code a client sees when several fail. Credentials are checked
// before the policy is parsed, so an unsigned policy is never read. Key prefix and shape come
// after the conditions. The size cap and storing come last.
HttpOutcome ObjectService::accept(const UploadForm& form, int64_t now, const std::string& host) {
  const std::string* key = form.find("key");
  if (!key) {
    return error(400, "InvalidArgument",
                 "The bucket POST must contain the specified 'key'. If it is specified, please "
                 "check the order of the fields",
                 host);
  }
  if (form.fieldTooLong) {
    return error(400, "FieldItemTooLong",
                 "Your POST request fields preceeding the upload file "
                 "were too large.",
                 host);
  }
  const std::string* accessKeyId = form.find("ossaccesskeyid");
  const std::string* policyText = form.find("policy");
  const std::string* signature = form.find("signature");
  if (!accessKeyId || !policyText || !signature) {
    // Some but not all of the three fields gives 400; none at all gives 403.
    if (accessKeyId || policyText || signature) {
      return error(400, "InvalidArgument",
                   "Bucket POST must contain the fields OSSAccessKeyId, policy and Signature.",
                   host);
    }
    // The bucket is written only with credentials we issued.
    return error(403, "AccessDenied", "You have no right to access this object.", host);
  }
  if (form.fileCount != 1) {
    return error(400, "IncorrectNumberOfFilesInPOSTRequest",
                 "POST requires exactly one file upload per request.", host);
  }
  const auto grant = store_.grantByKeyId(*accessKeyId);
  if (!grant) {
    return error(403, "InvalidAccessKeyId",
                 "The OSS Access Key Id you provided does not exist in our records.", host);
  }
  const std::string* token = form.find("x-oss-security-token");
  if (!token || token->empty()) {
    return error(403, "InvalidSecurityToken", "The security token you provided is invalid.", host);
  }
  // The grant holds a hex string to compare with the lowercase hex SHA-256 of the token (64
  // characters plus NUL).
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token->data()), token->size());
  char tokenHash[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(tokenHash, sizeof(tokenHash), digest, sizeof(digest));
  if (grant->tokenHash != tokenHash) {
    // A token whose hash belongs to some other grant is reported as a mismatch; an unknown token
    // is reported as invalid.
    if (store_.grantByTokenHash(tokenHash)) {
      return error(403, "AccessKeyIdAndSecurityTokenNotMatch",
                   "The access key id and the security token do not belong together.", host);
    }
    return error(403, "InvalidSecurityToken", "The security token you provided is invalid.", host);
  }
  // A token is already expired in the second equal to expiresAt.
  if (grant->expiresAt <= now) {
    return error(403, "SecurityTokenExpired", "The security token you provided has expired.", host);
  }
  // The signature covers the raw Base64 policy text with the grant's secret. The length check
  // comes first, then CRYPTO_memcmp compares in constant time.
  const std::string expected = upload::signature(grant->secret, *policyText);
  if (expected.size() != signature->size() ||
      CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0) {
    return error(403, "SignatureDoesNotMatch",
                 "The request signature we calculated does not match the signature you "
                 "provided.",
                 host);
  }
  std::string why;
  const auto policy = parseUploadPolicy(*policyText, why);
  if (!policy) return error(400, "InvalidPolicyDocument", "Invalid Policy: " + why, host);
  if (policy->expiration <= now) {
    return error(403, "AccessDenied", "Invalid according to Policy: Policy expired.", host);
  }
  const int64_t size = static_cast<int64_t>(form.file.size());
  for (const auto& c : policy->conditions) {
    // fileTooLarge means the file was not kept whole, so the form is always treated as above max
    // and never as below min.
    if (c.op == "content-length-range") {
      if (!form.fileTooLarge && size < c.min) {
        return error(400, "EntityTooSmall",
                     "Your proposed upload smaller than the minimum allowed size.", host);
      }
      if (form.fileTooLarge || size > c.max) {
        return error(400, "EntityTooLarge",
                     "Your proposed upload exceeds the maximum allowed size.", host);
      }
      continue;
    }
    if (c.field == "bucket") continue;  // one bucket: any name the policy gives is ours
    // cond.field is lowercase and find compares exactly, so only a lowercase form name can meet a
    // condition. A missing field fails every operator.
    const std::string* value = form.find(c.field);
    bool ok = value != nullptr;
    if (ok && c.op == "eq") ok = *value == c.values[0];
    // Compares only the first values[0].size() characters; an empty starts-with value matches any
    // present field.
    if (ok && c.op == "starts-with") ok = value->compare(0, c.values[0].size(), c.values[0]) == 0;
    if (ok && (c.op == "in" || c.op == "not-in")) {
      bool found = false;
      for (const auto& v : c.values) found = found || v == *value;
      // in needs the value in the list; not-in needs it absent.
      ok = (c.op == "in") == found;
    }
    if (!ok) {
      return error(403, "AccessDenied",
                   "Invalid according to Policy: Policy Condition failed: " + c.text, host);
    }
  }
  // The prefix is checked before the shape, so a key outside the grant's prefix gets 403 rather
  // than 400.
  if (key->compare(0, grant->keyPrefix.size(), grant->keyPrefix) != 0) {
    return error(403, "AccessDenied", "Access denied by authorizer's policy.", host);
  }
  if (!isUploadKey(*key, grant->keyPrefix)) {
    return error(400, "InvalidObjectName", "The specified object is not valid.", host);
  }
  // This cap holds even when the policy allows more, or has no content-length-range.
  if (form.fileTooLarge || form.file.size() > kMaxUploadBytes) {
    return error(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size.",
                 host);
  }
  StoredObject object{*key, form.file, crypto::md5Hex(form.file)};
  // Every false from insertObject is reported as 409.
  if (!store_.insertObject(object, grant->userId, now)) {
    return error(409, "FileAlreadyExists", "The object you specified already exists.", host);
  }
  HttpOutcome out;
  // The ETag is the MD5 in uppercase hex within quotes, the same in the 201 body.
  out.headers.emplace_back("ETag", "\"" + upperHex(object.md5) + "\"");
  out.headers.emplace_back("x-oss-request-id", requestId());
  // "200" gives an empty 200 and "201" an XML PostResponse. Any other value, or none, gives 204.
  const std::string* status = form.find("success_action_status");
  if (status && *status == "200") {
    out.status = 200;
  } else if (status && *status == "201") {
    out.status = 201;
    out.contentType = "application/xml";
    out.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PostResponse>\n  <Bucket>velmaro</Bucket>\n"
        "  <Location>" +
        xmlEscape(config_.publicBaseUrl + *key) + "</Location>\n  <Key>" + xmlEscape(*key) +
        "</Key>\n  <ETag>\"" + upperHex(object.md5) + "\"</ETag>\n</PostResponse>\n";
  } else {
    out.status = 204;
  }
  return out;
}

HttpOutcome ObjectService::get(std::string_view key, const std::string& host) {
  // Only names of the upload shape are looked up at all; the name never
  // becomes a file path.
  std::optional<StoredObject> object;
  // Only keys under "url/" are ever looked up, whatever prefix a grant used when uploading.
  if (isUploadKey(key, "url/")) object = store_.object(std::string(key));
  if (!object) return error(404, "NoSuchKey", "The specified key does not exist.", host);
  HttpOutcome out;
  out.status = 200;
  // Always plain text: an upload served from our own origin must never be
  // interpreted as a page.
  out.contentType = "text/plain; charset=utf-8";
  // Moves the content out of the optional rather than copying it.
  out.body = std::move(object->content);
  out.headers.emplace_back("ETag", "\"" + upperHex(object->md5) + "\"");
  out.headers.emplace_back("X-Content-Type-Options", "nosniff");
  out.headers.emplace_back("Content-Disposition", "inline");
  return out;
}

}  // namespace velmaro
