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

// Every operation under the API root. Takes a decoded form, checks the
// envelope, and answers with the JSON object the client reads; never throws.
class ApiService {
 public:
  ApiService(const ServerConfig& config, Store& store, PasswordHasher& hasher, Mailer& mailer);

  nlohmann::json handle(std::string_view operation, const Form& form, const RequestInfo& info);

 private:
  struct Call;
  nlohmann::json dispatch(std::string_view operation, Call& call);

  nlohmann::json signup(Call& call);
  nlohmann::json login(Call& call);
  nlohmann::json verifyCode(Call& call);
  nlohmann::json resetPass(Call& call);
  nlohmann::json check(Call& call);
  nlohmann::json deleteAccount(Call& call);
  nlohmann::json stsToken(Call& call);

  nlohmann::json list(Call& call);
  nlohmann::json remove(Call& call);
  nlohmann::json addFromUrl(Call& call);
  nlohmann::json addFromFile(Call& call);
  nlohmann::json addFromShare(Call& call);
  nlohmann::json editName(Call& call);
  nlohmann::json editFromFile(Call& call);
  nlohmann::json checkFileMd5(Call& call);

  nlohmann::json addSource(Call& call, SourceRecord& source);
  // The enciphered {"id", "account"} record the client keeps as its user.
  std::string userRecord(const std::string& uid, const std::string& account) const;
  nlohmann::json userAnswer(const std::string& uid, const std::string& account) const;
  nlohmann::json sourceJson(const SourceRecord& s) const;

  const ServerConfig& config_;
  Store& store_;
  PasswordHasher& hasher_;
  Mailer& mailer_;
};

}  // namespace velmaro
