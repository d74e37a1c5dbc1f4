/*
 * Builds and sends the signed multipart form of one account-server call. Request::postWithSession
 * appends the session uid, device, version, timestamp and signature to the caller's fields, then
 * hands the form to a fresh ApiClient from the factory. ApiClient::post sends it once, bounds
 * waiting with a single timer, and reduces the reply to a JSON object or nothing before deleting
 * itself.
 */
#include "tool/request.h"

#include <QDateTime>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "context/session.h"
#include "platform/device_info.h"
#include "velmaro/protocol.h"
#include "velmaro/request_sign.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

namespace field = protocol::field;

// Integers become decimal text, so 42 travels as "42"; the other alternative is the text itself.
QString paramText(const ParamValue& value) {
  if (const auto* number = std::get_if<qint64>(&value)) return QString::number(*number);
  return std::get<QString>(value);
}

// The caller owns the returned form until post parents it to the reply, which then frees it; each
// field becomes one part whose name sits in quotes in Content-Disposition.
QHttpMultiPart* formOf(const Params& params) {
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (const auto& [name, value] : params) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      QByteArrayLiteral("form-data; name=\"") + name.toUtf8() + '"');
    part.setBody(paramText(value).toUtf8());
    form->append(part);
  }
  return form;
}

}  // namespace

ApiClient::ApiClient(QUrl baseUrl, QByteArray acceptLanguage, RequestTimeouts timeouts)
    : baseUrl_(std::move(baseUrl)),
      acceptLanguage_(std::move(acceptLanguage)),
      timeouts_(timeouts) {}

void ApiClient::post(const QString& path, QHttpMultiPart* form, Done done) {
  QNetworkRequest request(Request::operationUrl(baseUrl_.toString(), path));
  request.setRawHeader("accept-language", acceptLanguage_);
  // A signed call that is redirected elsewhere is not an answer of our server.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = manager_.post(request, form);
  form->setParent(reply);

  // Qt has no connect or receive time-out of its own: one timer first bounds
  // the time until the request goes out, then the silence between answer bytes.
  // Sending itself is not bounded.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
  const RequestTimeouts timeouts = timeouts_;
  // Once the first body bytes leave, the connect limit no longer applies; no timer runs until
  // requestSent restarts it with the receive limit.
  connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64 sent, qint64) {
    if (sent > 0) timer->stop();
  });
  // Each sign of the answer restarts the full receive limit, so it bounds the gaps between bytes,
  // not the length of the whole answer.
  auto awaitAnswer = [timer, timeouts] { timer->start(timeouts.receiveMs); };
  connect(reply, &QNetworkReply::requestSent, timer, awaitAnswer);
  connect(reply, &QNetworkReply::metaDataChanged, timer, awaitAnswer);
  connect(reply, &QNetworkReply::readyRead, timer, awaitAnswer);
  timer->start(timeouts.connectMs);

  connect(reply, &QNetworkReply::finished, this, [this, reply, timer, done = std::move(done)] {
    timer->stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QJsonObject> answer;
    // A transport error, an abort by the timer, or a status outside 200-299 leaves answer empty,
    // as does a body that is not a JSON object.
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
      if (error.error == QJsonParseError::NoError && document.isObject()) {
        answer = document.object();
      }
    }
    // Both deletions are deferred, so the reply and this client stay valid while done runs below.
    reply->deleteLater();
    deleteLater();
    done(std::move(answer));
  });
}

Request::Request(const Settings& settings, const Cipher& cipher, const Session& session,
                 ApiClientFactory createClient)
    : settings_(settings),
      cipher_(cipher),
      session_(session),
      createClient_(std::move(createClient)) {}

void Request::postWithSession(const QString& path, const Params& params, QObject* context,
                              Done done) const {
  // One client per call: it deletes itself after its post, or right away below when there is no
  // session.
  ApiClient* client = createClient_();
  const std::optional<QString> uid = session_.uid();
  if (!uid) {
    client->deleteLater();
    // Without a uid nothing is sent; done still runs asynchronously with nothing, and not at all
    // if context is destroyed first.
    QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  const QString device = _getDeviceInfo();
  const QString version = _getVersion();

  // The six common fields follow the caller's params in this order; the signature covers the uid
  // and this exact timestamp text.
  Params form = params;
  const QString now = timestamp(QDateTime::currentMSecsSinceEpoch());
  form.append({QLatin1String(field::kPlatform), platformName()});
  form.append({QLatin1String(field::kUid), *uid});
  form.append({QLatin1String(field::kDevice), device});
  form.append({QLatin1String(field::kVersion), version});
  form.append({QLatin1String(field::kTimestamp), now});
  form.append({QLatin1String(field::kSign), sign(*uid, now)});

  QPointer<QObject> guard(context);
  client->post(path, formOf(form), [guard, done = std::move(done)](auto answer) {
    if (guard) done(std::move(answer));
  });
}

QUrl Request::operationUrl(const QString& baseUrl, const QString& path) {
  QString address = baseUrl + path;
  const qsizetype scheme = address.indexOf(QLatin1String("://"));
  // Collapsing starts after "://" so the scheme's own slashes survive; e.g. a base ending in
  // "/api/" plus "/list" gives "/api//list", which becomes "/api/list". The loop repeats because
  // one pass turns "///" into "//". With no scheme the whole address is collapsed.
  const qsizetype rest = scheme < 0 ? 0 : scheme + 3;
  QString tail = address.mid(rest);
  while (tail.contains(QLatin1String("//"))) tail.replace(QLatin1String("//"), QLatin1String("/"));
  return QUrl(address.left(rest) + tail);
}

QByteArray Request::acceptLanguage(const std::optional<QLocale>& locale) {
  // The C locale and AnyLanguage carry no usable language, so they fall back like no locale.
  if (!locale || locale->language() == QLocale::C || locale->language() == QLocale::AnyLanguage) {
    return QByteArrayLiteral("en-US");
  }
  // A script belongs to the text only where it is not the language's usual
  // one: Chinese in Taiwan says "Hant", while simplified Chinese in China
  // comes out as "zh-CN" and English in the US as "en-US".
  QStringList parts{QLocale::languageToCode(locale->language())};
  if (locale->script() != QLocale(locale->language()).script()) {
    parts << QLocale::scriptToCode(locale->script());
  }
  // A locale with no territory yields only the language, plus its script when unusual.
  if (locale->territory() != QLocale::AnyTerritory) {
    parts << QLocale::territoryToCode(locale->territory());
  }
  return parts.join(QLatin1Char('-')).toUtf8();
}

QString Request::timestamp(qint64 msecsSinceEpoch) {
  return QString::fromStdString(signing::timestampText(msecsSinceEpoch));
}

QString Request::sign(const QString& uid, const QString& timestamp) const {
  return QString::fromStdString(
      signing::sign(uid.toStdString(), timestamp.toStdString(), settings_.clientSalt, cipher_));
}

QString Request::_getDeviceInfo() const { return deviceText(DeviceInfo::platform()); }

QString Request::_getVersion() const {
  return buildNumber(QString::fromStdString(settings_.versionName));
}
}  // namespace velmaro
