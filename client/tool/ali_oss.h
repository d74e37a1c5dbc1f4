#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace velmaro {

class AppContext;
class PreferenceStore;

// The fixed upload policy, its signature and the naming of uploaded objects.
class OssUtil {
 public:
  // The policy text, exactly as the bucket's form upload receives it.
  static const QByteArray& policyText();
  // Standard Base64 of policyText(): the form's policy field and what is signed.
  static const QString& policy();

  // Base64 of HMAC-SHA1 over the policy's Base64 text under secret.
  QString getSignature(const QString& secret) const;
  // "url/" + milliseconds now + six letters + the file's extension ("." included).
  QString getFileUploadName(const QString& path) const;
  // Six letters drawn from a-z and A-Z.
  QString getRandom() const;
  // The part after the last "/"; the whole path when it has none.
  QString getFileNameByPath(const QString& path) const;
};

// Temporary object-storage credentials and the browser form upload.
class AliOss {
 public:
  // Milliseconds since 1970 by which cached credentials age.
  using Clock = std::function<qint64()>;
  static constexpr qint64 kTokenLifetimeMs = 3'500'000;

  // The whole upload, however slowly it goes on.
  static constexpr int kUploadDeadlineMs = 180'000;

  // app keeps the credentials and makes the calls, and must outlive every
  // upload; clock and uploadDeadlineMs are for tests only, the product uses
  // the system clock and kUploadDeadlineMs.
  explicit AliOss(AppContext& app, Clock clock = {}, int uploadDeadlineMs = kUploadDeadlineMs);

  // The cached credentials while they are fresh, else new ones from the server
  // (then cached). On failure a toast has been shown and done gets nothing.
  void getToken(QObject* context, std::function<void(std::optional<QJsonObject>)> done) const;

  // Uploads the file streamed from disk. done gets its public address, or the
  // text "err" when the upload did not succeed or outlasted the deadline; it
  // is not called once context is destroyed, which also ends the upload. When the bucket refuses
  // the cached credentials themselves, they are dropped and the upload is tried once more with
  // fresh ones.
  void aliossUpload(const QString& path, QObject* context, std::function<void(QString)> done) const;

 private:
  void upload(const QString& path, QObject* context, bool mayRetry,
              std::function<void(QString)> done) const;

  AppContext* app_;
  Clock clock_;
  int uploadDeadlineMs_;
};

}  // namespace velmaro
