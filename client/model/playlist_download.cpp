/*
 * Downloads one address over HTTP or HTTPS. Every public entry goes through fetch, which refuses
 * addresses that are not web addresses and starts one GET on its own QNetworkAccessManager. When
 * the reply finishes, fetch calls always first and then calls done only if context still exists.
 * resultOf turns the reply into a status, an outcome and normalised text. getContentFormUrl adds a
 * busy indicator and a toast for each outcome, and the quiet variant adds neither.
 */
#include "model/playlist_download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "model/playlist_parser.h"
#include "tool/app_context.h"
#include "tool/feedback.h"

namespace velmaro {
namespace {

constexpr int kMaxRedirects = 5;

DownloadResult resultOf(QNetworkReply* reply) {
  DownloadResult result;
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A reply with no HTTP status, such as a refused connection, counts as status 0 and fails the
  // range check below.
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  result.status = status;
  if (status < 200 || status > 299 || reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
    return result;
  }
  // Any 2xx other than 200, such as 204, is a success without a body, so the text is not read.
  if (status != 200) {
    result.outcome = DownloadOutcome::OtherSuccess;
    return result;
  }
  result.text = reply->readAll();
  std::string normalised;
  // The normalised copy replaces the body only when normaliseUtf8 returns true; otherwise the
  // bytes stay as received.
  if (normaliseUtf8(std::string_view(result.text.constData(), result.text.size()), normalised)) {
    result.text = QByteArray(normalised.data(), static_cast<qsizetype>(normalised.size()));
  }
  result.outcome = result.text.isEmpty() ? DownloadOutcome::EmptyText : DownloadOutcome::Text;
  return result;
}

// always runs on every outcome, also when context went away; done only while
// context lives.
void fetch(const QString& address, QObject* context, std::function<void()> always,
           std::function<void(DownloadResult)> done, int silenceTimeoutMs) {
  QPointer<QObject> guard(context);
  const QUrl url(address);
  if (!isDownloadableUrl(url)) {
    // Deferred even when refused, so the callbacks never run inside the call to fetch, the same as
    // on the network path.
    QTimer::singleShot(0, [guard, always = std::move(always), done = std::move(done)] {
      always();
      DownloadResult refused;
      refused.error = QStringLiteral("only http and https addresses are downloaded");
      if (guard) done(refused);
    });
    return;
  }
  auto* manager = new QNetworkAccessManager();
  QNetworkRequest request(url);
  // Redirects are followed at most kMaxRedirects times, and never from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setTransferTimeout(silenceTimeoutMs);
  QNetworkReply* reply = manager->get(request);
  if (context != nullptr) {
    // Aborting finishes the reply, so always still runs, while the guard keeps done from being
    // called.
    QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);
  }
  QObject::connect(reply, &QNetworkReply::finished, manager,
                   [guard, manager, reply, always = std::move(always), done = std::move(done)] {
                     const DownloadResult result = resultOf(reply);
                     // The body has already been read, so the manager can be deleted once control
                     // returns to the event loop.
                     manager->deleteLater();
                     always();
                     if (guard) done(result);
                   });
}

}  // namespace

bool isDownloadableUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void downloadPlaylist(const QString& url, QObject* context,
                      std::function<void(DownloadResult)> done, int silenceTimeoutMs) {
  fetch(
      url, context, [] {}, std::move(done), silenceTimeoutMs);
}

void getContentFormUrl(const AppContext& app, const QString& url, QObject* context,
                       std::function<void(QByteArray)> done, int silenceTimeoutMs) {
  // The feedback is asked for when it is due: the window's may be gone by then.
  app.feedback().showBusy();
  fetch(
      url, context, [&app] { app.feedback().dismissBusy(); },
      [&app, done = std::move(done)](DownloadResult result) {
        switch (result.outcome) {
          case DownloadOutcome::Text:
            break;
          case DownloadOutcome::EmptyText:
            app.feedback().showToast(app.messages().lookup("network_error3"));
            break;
          case DownloadOutcome::OtherSuccess:
            app.feedback().showToast(app.messages().lookup("network_error2"));
            break;
          case DownloadOutcome::Failed:
            app.feedback().showToast(app.messages().lookup("network_error"));
            break;
        }
        // done runs for every outcome, after any toast, so the caller receives only the text and
        // never the outcome.
        done(std::move(result.text));
      },
      silenceTimeoutMs);
}

void getContentFormUrlQuietly(const QString& url, QObject* context,
                              std::function<void(QByteArray)> done, int silenceTimeoutMs) {
  fetch(
      url, context, [] {},
      [done = std::move(done)](DownloadResult result) { done(std::move(result.text)); },
      silenceTimeoutMs);
}

}  // namespace velmaro
