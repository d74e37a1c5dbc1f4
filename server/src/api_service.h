#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "config.h"
#include "form.h"
#include "mailer.h"
#include "messages.h"
#include "password_hasher.h"
#include "store.h"

namespace velmaro {

struct RequestInfo {
  std::string clientAddress;
  Lang lang = Lang::En;
  int64_t now = 0;  // seconds since 1970
};

// What an operation answers: most build a JSON value; the list answer, the
// busiest with many fields, is written as text without building one (the
// value's map nodes and strings cost the server more than the rest of it).
class Answer {
 public:
  Answer(nlohmann::json value) : value_(std::move(value)) {}  // NOLINT: handlers return values
  static Answer written(std::string text);
  // The text sent: what nlohmann::json::dump() gives for the value.
  std::string text() &&;

 private:
  nlohmann::json value_;
  std::string text_;
  bool written_ = false;
};

// Every operation under the API root. Takes a decoded form, checks the
// envelope, and answers with the text of the JSON object the client reads;
// never throws.
class ApiService {
 public:
  ApiService(const ServerConfig& config, Store& store, PasswordHasher& hasher, Mailer& mailer);

  std::string handle(std::string_view operation, const Form& form, const RequestInfo& info);

 private:
  struct Call;  // api_envelope.h

  // The envelope's checks, then the operation (api_envelope.cpp).
  Answer answer(std::string_view operation, Call& call);
  Answer dispatch(std::string_view operation, Call& call);

  // Accounts (api_accounts.cpp).
  Answer signup(Call& call);
  Answer login(Call& call);
  Answer verifyCode(Call& call);
  Answer resetPass(Call& call);
  Answer check(Call& call);
  Answer deleteAccount(Call& call);
  // The enciphered {"id", "account"} record the client keeps as its user.
  std::string userRecord(const std::string& uid, const std::string& account) const;
  nlohmann::json userAnswer(const std::string& uid, const std::string& account) const;

  // Upload credentials (api_uploads.cpp).
  Answer stsToken(Call& call);

  // Play sources (api_sources.cpp).
  Answer list(Call& call);
  Answer remove(Call& call);
  Answer addFromUrl(Call& call);
  Answer addFromFile(Call& call);
  Answer addFromShare(Call& call);
  Answer editName(Call& call);
  Answer editFromFile(Call& call);
  Answer checkFileMd5(Call& call);
  nlohmann::json addSource(Call& call, SourceRecord& source);
  static void appendSourceText(std::string& out, const SourceRecord& s);
  nlohmann::json sourceJson(const SourceRecord& s) const;

  // Favourites (api_favourites.cpp).
  Answer favouriteList(Call& call);
  Answer favouriteAdd(Call& call);
  Answer favouriteDelete(Call& call);
  static FavouriteRecord favouriteOf(const Call& call);

  const ServerConfig& config_;
  Store& store_;
  PasswordHasher& hasher_;
  Mailer& mailer_;
};

}  // namespace velmaro
