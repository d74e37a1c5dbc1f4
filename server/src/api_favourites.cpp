// The account's favourite channels, kept here so that every device of the
// account shows the same ones: the list a player reads at start and after each
// change, and adding or removing one channel at a time.

#include <string>
#include <string_view>

#include "api_envelope.h"
#include "json_text.h"

namespace velmaro {

using api::appendKey;
using api::success;
using nlohmann::json;
namespace field = protocol::field;

namespace {

// Group titles and channel names come from the user's playlists, in any script.
constexpr size_t kTextChars = 512;
// Beyond this the field is refused before its characters are counted.
constexpr size_t kTextBytes = 16 * 1024;

size_t utf8Chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void appendFavouriteText(std::string& out, const FavouriteRecord& f) {
  // The keys in the order the JSON library writes them (sorted), as for sources.
  out += '{';
  appendKey(out, field::kChannelListId);
  appendJsonString(out, std::to_string(f.sourceId));
  appendKey(out, field::kCreatedAt);
  out += '"';
  api::appendIso8601(out, f.createdAt);
  out += '"';
  appendKey(out, field::kGroup);
  appendJsonString(out, f.group);
  appendKey(out, field::kName);
  appendJsonString(out, f.name);
  out += '}';
}

}  // namespace

FavouriteRecord ApiService::favouriteOf(const Call& call) {
  FavouriteRecord f;
  f.sourceId = call.sourceId(field::kChannelListId);
  // Verbatim: a playlist's titles may begin or end with spaces, and the entry
  // must match the channel as the playlist writes it. Tabs and line breaks are
  // kept too; other control characters are refused as in every text field.
  f.group = call.text(field::kGroup, kTextBytes, true);
  f.name = call.text(field::kName, kTextBytes, true);
  const std::string limit = std::to_string(kTextChars);
  if (utf8Chars(f.group) > kTextChars) throw api::Refusal{call.refuse(Msg::GroupTooLong, limit)};
  if (utf8Chars(f.name) > kTextChars) {
    throw api::Refusal{call.refuse(Msg::ChannelNameTooLong, limit)};
  }
  return f;
}

Answer ApiService::favouriteList(Call& call) {
  std::string out;
  // Room for the usual entry, so that the answer is not copied as it grows.
  out.reserve(64 + 160 * call.caller.favourites.size());
  out += '{';
  appendKey(out, field::kErrorDesc);
  out += "\"\"";
  appendKey(out, field::kFavourites);
  out += '[';
  for (const auto& f : call.caller.favourites) {
    if (out.back() != '[') out += ',';
    appendFavouriteText(out, f);
  }
  out += ']';
  appendKey(out, field::kSucceed);
  out += "1}";
  return Answer::written(std::move(out));
}

Answer ApiService::favouriteAdd(Call& call) {
  FavouriteRecord f = favouriteOf(call);
  const int64_t limit = config_.maxFavouritesPerAccount;
  switch (store_.addFavourite(call.uid, f, limit, call.info.now)) {
    case FavouriteOutcome::NotOwnSource:
      return call.refuse(Msg::SourceNotFound);
    case FavouriteOutcome::LimitReached:
      return call.refuse(Msg::FavouriteLimit, std::to_string(limit));
    case FavouriteOutcome::Added:
    case FavouriteOutcome::Existing:
      break;
  }
  std::string text;
  appendFavouriteText(text, f);
  json answer = success();
  answer[field::kFavourite] = json::parse(text);
  return answer;
}

Answer ApiService::favouriteDelete(Call& call) {
  if (!store_.deleteFavourite(call.uid, favouriteOf(call))) {
    return call.refuse(Msg::SourceNotFound);
  }
  return success();
}

}  // namespace velmaro
