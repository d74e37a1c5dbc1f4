#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

#include "context/request_timeouts.h"

class QHttpMultiPart;

namespace velmaro {

class Session;
class Cipher;
struct Settings;

// A form value: a text, or an integer that travels in decimal.
using ParamValue = std::variant<QString, qint64>;
// Form fields in the order in which they are sent.
using Params = QList<QPair<QString, ParamValue>>;

// The HTTP client of one server call: base address, language header and
// time-outs fixed at creation. It deletes itself once its one call is over.
class ApiClient : public QObject {
 public:
  using Done = std::function<void(std::optional<QJsonObject>)>;

  ApiClient(QUrl baseUrl, QByteArray acceptLanguage, RequestTimeouts timeouts);

  const QUrl& baseUrl() const { return baseUrl_; }
  const QByteArray& acceptLanguage() const { return acceptLanguage_; }
  const RequestTimeouts& timeouts() const { return timeouts_; }

  // Posts form (taking it over) to the operation's address. done gets the
  // answer when it is a JSON object with a status in 200-299, else nothing.
  void post(const QString& path, QHttpMultiPart* form, Done done);

 private:
  QNetworkAccessManager manager_;
  QUrl baseUrl_;
  QByteArray acceptLanguage_;
  RequestTimeouts timeouts_;
};

using ApiClientFactory = std::function<ApiClient*()>;

// The signed envelope of every call to the account server: session's uid
// signs it with the settings' salt and cipher, on a client from createClient.
class Request {
 public:
  using Done = ApiClient::Done;

  Request(const Settings& settings, const Cipher& cipher, const Session& session,
          ApiClientFactory createClient);

  // Sends params and then the six common fields as one multipart form. done
  // runs later on the event loop, and only while context still exists; it
  // gets the answer object or nothing.
  void postWithSession(const QString& path, const Params& params, QObject* context,
                       Done done) const;

  // The address of an operation: base and path joined, with any "//" after the
  // scheme collapsed, so "/sts_token" and "sts_token" reach the same place.
  static QUrl operationUrl(const QString& baseUrl, const QString& path);
  // The accept-language value for a locale; no locale gives "en-US".
  static QByteArray acceptLanguage(const std::optional<QLocale>& locale);
  // The first ten digits of the millisecond clock: whole seconds since 1970.
  static QString timestamp(qint64 msecsSinceEpoch);

 private:
  QString sign(const QString& uid, const QString& timestamp) const;
  QString _getDeviceInfo() const;
  QString _getVersion() const;

  const Settings& settings_;
  const Cipher& cipher_;
  const Session& session_;
  ApiClientFactory createClient_;
};
}  // namespace velmaro
