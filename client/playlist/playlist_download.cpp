#include "playlist/playlist_download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "context/app_context.h"
#include "context/feedback.h"
#include "model/playlist_parser.h"

namespace velmaro {
namespace {

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = qint64{1} << 20;

// What a download has received so far, and why it was given up, if it was.
struct Transfer {
  qint64 maxBytes = kPlaylistMaxBytes;
  QByteArray body;
  qint64 discarded = 0;  // the body of an answer other than 200, which nobody reads
  QString refusal;
  bool sniffed = false;
  bool cancelled = false;
  bool contextGone = false;
};

void refuse(QNetworkReply* reply, Transfer& transfer, const char* why) {
  transfer.refusal = QString::fromLatin1(why);
  reply->abort();
}

void sniff(QNetworkReply* reply, Transfer& transfer) {
  transfer.sniffed = true;
  if (looksLikeMedia(QByteArrayView(transfer.body)
                         .first(std::min(transfer.body.size(), kPlaylistSniffBytes)))) {
    refuse(reply, transfer, "not a playlist: the answer is binary or a media stream");
  }
}

int statusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Moves what has arrived into the transfer, so that a body over the cap or
// one that starts like a media stream is given up before it is all there.
// Other answers' bodies are counted and dropped: an error page without end
// must not fill the memory either.
void take(QNetworkReply* reply, Transfer& transfer) {
  if (!transfer.refusal.isEmpty()) return;
  if (statusOf(reply) != 200) {
    transfer.discarded += reply->skip(reply->bytesAvailable());
    if (transfer.discarded > transfer.maxBytes) refuse(reply, transfer, "an answer without end");
    return;
  }
  transfer.body.append(reply->readAll());
  if (transfer.body.size() > transfer.maxBytes) {
    refuse(reply, transfer, "larger than a playlist can be");
  } else if (!transfer.sniffed && transfer.body.size() >= kPlaylistSniffBytes) {
    sniff(reply, transfer);
  }
}

void announceSize(QNetworkReply* reply, Transfer& transfer) {
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) return;
  const qint64 bytes = length.toLongLong();
  if (bytes > transfer.maxBytes) {
    refuse(reply, transfer, "larger than a playlist can be");
  } else if (bytes > transfer.body.capacity()) {
    transfer.body.reserve(bytes);
  }
}

DownloadResult resultOf(QNetworkReply* reply, Transfer& transfer) {
  DownloadResult result;
  const int status = statusOf(reply);
  result.status = status;
  if (transfer.refusal.isEmpty() && status == 200 && reply->error() == QNetworkReply::NoError) {
    take(reply, transfer);
    if (!transfer.sniffed && transfer.refusal.isEmpty()) sniff(reply, transfer);
  }
  if (!transfer.refusal.isEmpty()) {
    result.error = transfer.refusal;
    return result;
  }
  if (status < 200 || status > 299 || reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
    return result;
  }
  if (status != 200) {
    result.outcome = DownloadOutcome::OtherSuccess;
    return result;
  }
  result.text = std::move(transfer.body);
  std::string normalised;
  if (normaliseUtf8(std::string_view(result.text.constData(), result.text.size()), normalised)) {
    result.text = QByteArray(normalised.data(), static_cast<qsizetype>(normalised.size()));
  }
  result.outcome = result.text.isEmpty() ? DownloadOutcome::EmptyText : DownloadOutcome::Text;
  return result;
}

// always runs on every outcome, also when context went away; done only while
// context lives. Neither runs once the returned cancel has been called.
std::function<void()> fetch(const QString& address, QObject* context, std::function<void()> always,
                            std::function<void(DownloadResult)> done, int silenceTimeoutMs,
                            qint64 maxBytes = kPlaylistMaxBytes) {
  QPointer<QObject> guard(context);
  auto transfer = std::make_shared<Transfer>();
  transfer->maxBytes = maxBytes;
  const QUrl url(address);
  if (!isDownloadableUrl(url)) {
    QTimer::singleShot(0, [guard, transfer, always = std::move(always), done = std::move(done)] {
      if (transfer->cancelled) return;
      always();
      DownloadResult refused;
      refused.error = QStringLiteral("only http and https addresses are downloaded");
      if (guard) done(refused);
    });
    return [transfer] { transfer->cancelled = true; };
  }
  auto* manager = new QNetworkAccessManager();
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setTransferTimeout(silenceTimeoutMs);
  QNetworkReply* reply = manager->get(request);
  // Without a bound the network thread reads as fast as the line gives, far
  // ahead of the checks below; a bounded buffer makes the sender wait for us.
  reply->setReadBufferSize(kReadBufferBytes);
  if (context != nullptr) {
    // A widget announces its end from its own destructor, while a QPointer
    // to it still holds: the guard alone would let done run on a screen that
    // is half torn down.
    QObject::connect(context, &QObject::destroyed, reply, [reply, transfer] {
      transfer->contextGone = true;
      reply->abort();
    });
  }
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer] {
    // Only the final answer's length counts, not a redirect's.
    if (statusOf(reply) == 200) announceSize(reply, *transfer);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, transfer] { take(reply, *transfer); });
  QObject::connect(
      reply, &QNetworkReply::finished, manager,
      [guard, manager, reply, transfer, always = std::move(always), done = std::move(done)] {
        manager->deleteLater();
        if (transfer->cancelled) return;
        const DownloadResult result = resultOf(reply, *transfer);
        always();
        if (guard && !transfer->contextGone) done(result);
      });
  QPointer<QNetworkReply> running(reply);
  return [transfer, running] {
    transfer->cancelled = true;
    if (running) running->abort();
  };
}

bool startsWith(QByteArrayView head, qsizetype at, QByteArrayView signature) {
  return head.size() >= at + signature.size() && head.sliced(at, signature.size()) == signature;
}

// MPEG-TS: a 0x47 sync byte every 188 bytes, from wherever the first packet
// starts; three in a row are enough, a text line never has that rhythm.
bool looksLikeTransportStream(QByteArrayView head) {
  constexpr qsizetype kPacket = 188;
  for (qsizetype start = 0; start < kPacket && start + 2 * kPacket < head.size(); ++start) {
    if (head[start] == 0x47 && head[start + kPacket] == 0x47 && head[start + 2 * kPacket] == 0x47) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool looksLikeMedia(QByteArrayView head) {
  if (head.contains('\0') || looksLikeTransportStream(head)) return true;
  static constexpr QByteArrayView kSignatures[] = {
      "\x1A\x45\xDF\xA3",  // Matroska, WebM
      "FLV\x01",           // Flash video, as RTMP-over-HTTP live streams send it
      "OggS",
      "RIFF",              // AVI, WAV
      "\x30\x26\xB2\x75",  // ASF, WMV
      "\xFF\xD8\xFF",      // JPEG
      "\x89PNG",
      "\x1F\x8B",    // gzip
      "PK\x03\x04",  // zip
  };
  for (const QByteArrayView signature : kSignatures) {
    if (startsWith(head, 0, signature)) return true;
  }
  // MP4 and QuickTime boxes; MPEG audio and ADTS frames (11 sync bits).
  return startsWith(head, 4, "ftyp") || startsWith(head, 4, "moov") ||
         (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
          (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0);
}

bool isDownloadableUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void downloadPlaylist(const QString& url, QObject* context,
                      std::function<void(DownloadResult)> done, int silenceTimeoutMs,
                      qint64 maxBytes) {
  fetch(
      url, context, [] {}, std::move(done), silenceTimeoutMs, maxBytes);
}

void getContentFormUrl(const AppContext& app, const QString& url, QObject* context,
                       std::function<void(QByteArray)> done, int silenceTimeoutMs) {
  // The feedback is asked for when it is due: the window's may be gone by then.
  const std::function<void()> cancel = fetch(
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
        done(std::move(result.text));
      },
      silenceTimeoutMs);
  // Shown after the download started, so that Back has something to end;
  // the answer comes later on the event loop in any case.
  app.feedback().showCancellableBusy(cancel);
}

void getContentFormUrlQuietly(const QString& url, QObject* context,
                              std::function<void(QByteArray)> done, int silenceTimeoutMs) {
  fetch(
      url, context, [] {},
      [done = std::move(done)](DownloadResult result) { done(std::move(result.text)); },
      silenceTimeoutMs);
}

}  // namespace velmaro
