#pragma once

#include <string>
#include <string_view>

namespace velmaro {

enum class Lang { En, Zh };

// From the client's accept-language header: Chinese for "zh...", else English.
Lang langFromHeader(std::string_view acceptLanguage);

// The texts a client shows its user unchanged in a toast.
enum class Msg {
  BadRequest,
  NotMultipart,
  MissingField,
  FieldTooLong,
  NotText,
  DuplicateField,
  BadSignature,
  ClockSkew,
  UnknownOperation,
  ServerError,
  Busy,
  BadEmail,
  BadPassDigest,
  AccountExists,
  LoginFailed,
  TooManyAttempts,
  CodeTooSoon,
  BadCode,
  BadAction,
  NotOwnAccount,
  NameRequired,
  NameTooLong,
  BadUrl,
  BadOrigin,
  SourceLimit,
  SourceNotFound,
  BadShareCode,
  ShareCodeNotFound,
  BadMd5,
  EmptyContent,
  BadId,
  FavouriteLimit,
  GroupTooLong,
  ChannelNameTooLong,
};

// Texts with "%s" get `detail` put in its place.
std::string message(Msg m, Lang lang, std::string_view detail = {});

}  // namespace velmaro
