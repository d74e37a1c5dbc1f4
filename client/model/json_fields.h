#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace velmaro::json {

// Readers for one field of a record. They return false only when the value
// has the wrong JSON type; an absent (or null) value leaves the default.
bool readText(const QJsonObject& object, const char* key, QString& out);
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out);
bool readInt(const QJsonObject& object, const char* key, int& out);

// Any JSON value in its text form: numbers as decimal digits, null or absent as "null".
QString anyAsText(const QJsonValue& value);

}  // namespace velmaro::json
