#include "tool/ali_oss.h"

#include <QDateTime>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include "context/app_context.h"
#include "model/preference_store.h"
#include "tool/server_api.h"
#include "velmaro/settings.h"
#include "velmaro/upload_policy.h"

namespace velmaro {
namespace {

// The service's form upload has no time-out of its own; an upload that moves no
// byte for this long is given up rather than keeping the busy indicator forever.
constexpr int kUploadStallMs = 60'000;

QHttpPart textPart(const char* name, const QString& value) {
  QHttpPart part;
  part.setRawHeader("Content-Disposition", QByteArrayLiteral("form-data; name=\"") + name + '"');
  part.setBody(value.toUtf8());
  return part;
}

// File names travel as UTF-8 with quote and line breaks escaped, as browsers
// send them, so no name can break the part's header.
QByteArray quotedFileName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + bytes + '"';
}

std::optional<QJsonObject> readCachedToken(const AppContext& app, qint64 now) {
  const QString cached = app.session().deciphered(keys::cachedSTSToken);
  const qint64 expiry = app.store().value(keys::cachedSTSTokenExpireTime);
  if (cached.isEmpty() || expiry == 0 || now >= expiry) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(cached.toUtf8(), &error);
  // A damaged cache is as good as none: fetch new credentials.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

// The bucket's refusals that mean the credentials themselves are no longer
// good (revoked, evicted, expired early), as opposed to a refused file.
bool refusesCredentials(const QByteArray& errorBody) {
  for (const char* code : {"InvalidAccessKeyId", "SecurityTokenExpired", "AccessDenied"}) {
    if (errorBody.contains(QByteArray("<Code>") + code + "</Code>")) return true;
  }
  return false;
}

}  // namespace

const QByteArray& OssUtil::policyText() {
  static const QByteArray text(upload::kPolicyJson.data(),
                               static_cast<qsizetype>(upload::kPolicyJson.size()));
  return text;
}

const QString& OssUtil::policy() {
  static const QString base64 = QString::fromStdString(upload::policyBase64());
  return base64;
}

QString OssUtil::getSignature(const QString& secret) const {
  static const std::string signedText = policy().toStdString();
  return QString::fromStdString(upload::signature(secret.toStdString(), signedText));
}

QString OssUtil::getFileUploadName(const QString& path) const {
  // The extension is taken from the file name alone: a "." in a folder name
  // must not carry folder names into the object key.
  const QString fileName = path.mid(
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : fileName.mid(dot);
  return QStringLiteral("url/") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
         getRandom() + extension;
}

QString OssUtil::getRandom() const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QString letters;
  for (int i = 0; i < 6; ++i) {
    letters += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(52)]);
  }
  return letters;
}

QString OssUtil::getFileNameByPath(const QString& path) const {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

AliOss::AliOss(AppContext& app, Clock clock, int uploadDeadlineMs)
    : app_(&app), clock_(std::move(clock)), uploadDeadlineMs_(uploadDeadlineMs) {
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void AliOss::getToken(QObject* context,
                      std::function<void(std::optional<QJsonObject>)> done) const {
  const qint64 now = clock_();
  if (std::optional<QJsonObject> cached = readCachedToken(*app_, now)) {
    QTimer::singleShot(0, context,
                       [done = std::move(done), token = std::move(*cached)] { done(token); });
    return;
  }
  api::stsToken(*app_, context,
                [app = app_, now, done = std::move(done)](CallResult<QJsonObject> result) {
                  if (!result.succeeded()) {
                    done(std::nullopt);
                    return;
                  }
                  const QString json =
                      QString::fromUtf8(QJsonDocument(result.value).toJson(QJsonDocument::Compact));
                  app->session().setEnciphered(keys::cachedSTSToken, json);
                  app->store().set(keys::cachedSTSTokenExpireTime, now + kTokenLifetimeMs);
                  done(std::move(result.value));
                });
}

void AliOss::aliossUpload(const QString& path, QObject* context,
                          std::function<void(QString)> done) const {
  upload(path, context, true, std::move(done));
}

void AliOss::upload(const QString& path, QObject* context, bool mayRetry,
                    std::function<void(QString)> done) const {
  QPointer<QObject> guard(context);
  // The retry may outlive this object (callers use it as a temporary): it
  // runs on a copy, which is only the context and a clock.
  getToken(context, [oss = *this, path, guard, mayRetry,
                     done = std::move(done)](std::optional<QJsonObject> token) mutable {
    const QString failed = QStringLiteral("err");
    if (!token) {
      done(failed);
      return;
    }
    OssUtil util;
    const QString key = util.getFileUploadName(path);
    const QString fileName = util.getFileNameByPath(path);

    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto* file = new QFile(path, form);
    if (!file->open(QIODevice::ReadOnly)) {
      delete form;
      done(failed);
      return;
    }
    form->append(textPart("key", key));
    form->append(textPart("policy", OssUtil::policy()));
    form->append(textPart("OSSAccessKeyId", token->value(QLatin1String("AccessKeyId")).toString()));
    form->append(
        textPart("x-oss-security-token", token->value(QLatin1String("SecurityToken")).toString()));
    form->append(textPart(
        "signature", util.getSignature(token->value(QLatin1String("AccessKeySecret")).toString())));
    form->append(textPart("success_action_status", QStringLiteral("200")));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=\"file\"; filename=" + quotedFileName(fileName));
    filePart.setRawHeader("Content-Type", "application/octet-stream");
    filePart.setBodyDevice(file);
    form->append(filePart);

    auto* client = new QNetworkAccessManager;
    QNetworkRequest request(QUrl(QString::fromStdString(oss.app_->settings().ossBucketUrl)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kUploadStallMs);
    QNetworkReply* reply = client->post(request, form);
    form->setParent(reply);
    // The caller's context going away (a Back on the busy wait) ends the upload.
    if (guard) QObject::connect(guard, &QObject::destroyed, reply, &QNetworkReply::abort);
    QTimer::singleShot(oss.uploadDeadlineMs_, reply, &QNetworkReply::abort);
    QObject::connect(
        reply, &QNetworkReply::finished, client,
        [oss, path, client, reply, key, guard, mayRetry, done, failed] {
          const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
          const bool stored = reply->error() == QNetworkReply::NoError && status == 200;
          const bool staleToken = status == 403 && refusesCredentials(reply->readAll());
          client->deleteLater();
          if (!guard) return;
          if (staleToken && mayRetry && Session::forgetUploadToken(oss.app_->store())) {
            oss.upload(path, guard, false, done);
            return;
          }
          done(stored ? QString::fromStdString(oss.app_->settings().uploadPublicBaseUrl) + key
                      : failed);
        });
  });
}

}  // namespace velmaro
