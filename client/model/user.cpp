/*
 * Builds a User from a JSON object, or nullopt unless both the id and the account texts are read.
 */
#include "model/user.h"

#include "model/json_fields.h"

namespace velmaro {

std::optional<User> User::fromJson(const QJsonObject& object) {
  User user;
  if (!json::readText(object, "id", user.id) || !json::readText(object, "account", user.account)) {
    return std::nullopt;
  }
  return user;
}

}  // namespace velmaro
