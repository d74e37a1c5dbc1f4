/*
 * A user's id and account, read from JSON by fromJson.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace velmaro {

struct User {
  QString id;
  QString account;

  static std::optional<User> fromJson(const QJsonObject& object);
};

}  // namespace velmaro
