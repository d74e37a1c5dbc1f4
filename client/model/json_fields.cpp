/*
 * Field readers for records parsed through QJsonObject, and a converter that turns any JSON value
 * into text. The readers share one rule: an absent or null value succeeds and leaves out
 * untouched, a value of the wrong type fails and also leaves it untouched, and out is written only
 * after every check has passed.
 */
#include "model/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <climits>
#include <cmath>

namespace velmaro::json {

bool readText(const QJsonObject& object, const char* key, QString& out) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isString()) return false;
  out = value.toString();
  return true;
}

bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isString()) return false;
  out = value.toString();
  return true;
}

bool readInt(const QJsonObject& object, const char* key, int& out) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  // Only whole numbers within int pass: 3.0 gives 3, while 2.5 or 3e9 (above 2147483647) fail.
  if (std::floor(number) != number || number < INT_MIN || number > INT_MAX) return false;
  out = static_cast<int>(number);
  return true;
}

QString anyAsText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // Below 2^53 every whole number is exact in a double, so 1000000.0 prints as "1000000" and
      // not in exponent form.
      if (std::floor(number) == number && std::fabs(number) < 9007199254740992.0) {
        return QString::number(static_cast<qint64>(number));
      }
      // Seventeen significant digits are enough for the text to read back to the same double.
      return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("null");
}

}  // namespace velmaro::json
