// The play-source operations: the list every player asks for at start;
// adding a source from an address, a file or a share code; renaming,
// replacing and deleting one; and finding an uploaded file by its digest.

#include <algorithm>
#include <string>

#include "api_envelope.h"
#include "json_text.h"

namespace velmaro {

using api::allDigits;
using api::appendKey;
using api::success;
using api::trim;
using nlohmann::json;
using protocol::Origin;
namespace field = protocol::field;

namespace {

// Length bound handed to call.text for a file source's content in addFromFile.
constexpr size_t kContentField = 2 * 1024 * 1024;  // the client's own file limit
// Share-code misses are counted over one hour (3600 s), and the same span is passed as the lock
// length; a user may miss 10 times and a client address 30 times within it.
constexpr int64_t kShareWindow = 60 * 60;
constexpr int64_t kShareUserLimit = 10;
constexpr int64_t kShareAddressLimit = 30;

}  // namespace

// Writes one source as JSON object text straight into out, with no json value built. The id goes
// out as a quoted string, while origin, shareCode and state go out as bare numbers, so id 42
// becomes "42" but shareCode 1234 stays 1234.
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
  // Parsing the hand-written text back means the answers of add, rename and replace carry exactly
  // the object that list writes.
  appendSourceText(text, s);
  return json::parse(text);
}

// Builds the whole answer as text from the caller's already loaded sources: an empty error
// description, the array, then succeed as the number 1.
Answer ApiService::list(Call& call) {
  std::string out = "{";
  appendKey(out, field::kErrorDesc);
  out += "\"\"";
  appendKey(out, field::kMyChannelLists);
  out += '[';
  for (const auto& s : call.caller.sources) {
    // A comma goes before every element but the first; with no sources the array stays [].
    if (out.back() != '[') out += ',';
    appendSourceText(out, s);
  }
  out += ']';
  appendKey(out, field::kSucceed);
  out += "1}";
  return Answer::written(std::move(out));
}

Answer ApiService::remove(Call& call) {
  if (!store_.deleteSource(call.uid, call.sourceId(field::kMyChannelListId))) {
    return call.refuse(Msg::SourceNotFound);
  }
  return success();
}

// Sets the owner and inserts under the per-account cap; on LimitReached the refusal carries the
// cap as text. The record is serialized after insertSource returns, so the answer shows it as the
// store left it.
json ApiService::addSource(Call& call, SourceRecord& source) {
  source.userId = call.uid;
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
  // Content made only of blanks is refused before anything is stored.
  if (trim(s.content).empty()) return call.refuse(Msg::EmptyContent);
  s.url = call.webAddress(field::kUrl);
  s.fileMd5 = call.md5(field::kFileMd5);
  return addSource(call, s);
}

Answer ApiService::addFromShare(Call& call) {
  call.requireOrigin(Origin::ShareCode);
  const std::string name = call.name();
  const std::string code = call.text(field::kShareCode, 16);
  // The code is read with a bound of 16, but only 4 to 10 digits pass: "0123" is accepted, while
  // "12a4" and "123" are refused. At most ten digits keeps the std::stoll below within int64
  // range.
  if (code.size() < 4 || code.size() > 10 || !allDigits(code)) {
    return call.refuse(Msg::BadShareCode);
  }
  const int64_t now = call.info.now;
  const std::string userKey = "share:user:" + call.uid;
  const std::string addressKey = "share:address:" + call.info.clientAddress;
  // A nonzero end time from either the user's lock or the address's lock refuses the call before
  // any lookup, so a locked caller learns nothing about codes.
  if (int64_t until =
          std::max(store_.lockedUntil(userKey, now), store_.lockedUntil(addressKey, now))) {
    return call.locked(until);
  }
  const auto shared = store_.sourceByShareCode(std::stoll(code));
  if (!shared) {
    // Both arguments of std::max are evaluated, so a miss counts against the user and the address
    // alike; a nonzero result means one of them is now locked.
    const int64_t until = std::max(
        store_.recordFailure(userKey, now, kShareWindow, kShareUserLimit, kShareWindow),
        store_.recordFailure(addressKey, now, kShareWindow, kShareAddressLimit, kShareWindow));
    return until ? call.locked(until) : call.refuse(Msg::ShareCodeNotFound);
  }
  // Only the address, content and digest are copied from the shared source; the name is the
  // caller's, and the copy gets no share code of its own.
  SourceRecord s;
  s.origin = protocol::code(Origin::ShareCode);
  s.name = name;
  s.url = shared->url;
  s.content = shared->content;
  s.fileMd5 = shared->fileMd5;
  return addSource(call, s);
}

Answer ApiService::editName(Call& call) {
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
  const auto s = store_.replaceSourceFile(call.uid, id, url, call.md5(field::kFileMd5));
  if (!s) return call.refuse(Msg::SourceNotFound);
  json answer = success();
  answer[field::kMyChannelList] = sourceJson(*s);
  return answer;
}

Answer ApiService::checkFileMd5(Call& call) {
  // Accepts the digest under file_md5, or under md5 when that field is absent.
  const std::string md5 = call.md5(call.form.find(field::kFileMd5) ? "file_md5" : "md5");
  json answer = success();
  answer[field::kFileExist] = "0";
  answer[field::kFileUrl] = "";
  answer[field::kShareCode] = 0;
  if (const auto key = store_.firstObjectKeyWithMd5(md5)) {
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
