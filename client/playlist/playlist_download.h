#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace velmaro {

class AppContext;

// A server that accepts the connection and then sends nothing would otherwise
// hold the busy indicator, and with it the whole window, for ever. The limit is
// on silence, not on the whole transfer: a large playlist on a slow line that
// keeps arriving is never cut off.
inline constexpr int kPlaylistSilenceTimeoutMs = 20000;

// The largest playlist downloaded. Generated lists take about 280 bytes an
// entry, so a million entries, far more than any real list, are about 280 MB;
// a live stream mistaken for a playlist would otherwise fill the memory.
inline constexpr qint64 kPlaylistMaxBytes = qint64{384} << 20;
// How much of the start of a download is looked at to tell a playlist from a
// media stream.
inline constexpr qsizetype kPlaylistSniffBytes = 4096;

// Whether the start of a download is plainly not a playlist: NUL bytes, a
// run of MPEG-TS packets, or the signature of another media or image format.
bool looksLikeMedia(QByteArrayView head);

enum class DownloadOutcome {
  Text,          // status 200 with a body
  EmptyText,     // status 200 without one
  OtherSuccess,  // any other status in 200-299
  Failed,        // no connection, a status outside 200-299, silence, a refused address,
                 // a body over kPlaylistMaxBytes or one that looksLikeMedia
};

struct DownloadResult {
  DownloadOutcome outcome = DownloadOutcome::Failed;
  QByteArray text;  // UTF-8; invalid sequences replaced by U+FFFD
  int status = 0;   // the HTTP status, 0 without an answer
  QString error;    // why it failed, for command-line use; never shown in the window
};

// Only http and https addresses are fetched: a play source's address can come
// from someone else's share code, and must not make the player read local
// files (file:, qrc:, data: and the like).
bool isDownloadableUrl(const QUrl& url);

// A plain GET with a new client: no headers of ours, at most 5 redirects (none
// from https to http), the silence limit above, at most maxBytes (tests pass
// less than kPlaylistMaxBytes). done runs later on the event loop, never
// inside the call, and not at all once context is destroyed (the request is
// then cancelled).
void downloadPlaylist(const QString& url, QObject* context,
                      std::function<void(DownloadResult)> done,
                      int silenceTimeoutMs = kPlaylistSilenceTimeoutMs,
                      qint64 maxBytes = kPlaylistMaxBytes);

// The screens' _getContentFormUrl: busy indicator while it runs, dismissed on
// every outcome; toasts network_error3 (empty body), network_error2 (other 2xx)
// and network_error (failure) through app's feedback, which must outlive the
// download. done gets the text, or "" after a toast. Back on the busy
// indicator abandons the download: no toast, and done is never called.
void getContentFormUrl(const AppContext& app, const QString& url, QObject* context,
                       std::function<void(QByteArray)> done,
                       int silenceTimeoutMs = kPlaylistSilenceTimeoutMs);

// The launcher's variant: no indicator, no toasts; "" for every failure.
void getContentFormUrlQuietly(const QString& url, QObject* context,
                              std::function<void(QByteArray)> done,
                              int silenceTimeoutMs = kPlaylistSilenceTimeoutMs);

}  // namespace velmaro
