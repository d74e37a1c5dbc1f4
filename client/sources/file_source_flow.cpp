/*
 * Carries one file-source attempt from the picker to a stored file. pickFile hands the path to
 * _getContentFromFile, which reads and checks the text and asks for its digest. _checkFileMd5 then
 * asks the server about that digest and either hands over what the server holds or goes on to
 * _uploadFile. Every step shares one Attempt through a shared pointer that each pending callback
 * captures, so the attempt stays alive while any step still waits.
 */
#include "sources/file_source_flow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "platform/file_picker.h"
#include "playlist/playlist_channels.h"
#include "sources/play_source_rules.h"
#include "tool/ali_oss.h"
#include "tool/tool.h"

namespace velmaro {
namespace {

using Ready = std::function<void(StoredPlaylistFile)>;

// State of one attempt. page is a QPointer, so a closed screen reads as null rather than dangling.
// fileExist keeps the server's answer as text, with "0" meaning the server has no such file.
struct Attempt {
  AppContext* app = nullptr;
  QPointer<QWidget> page;
  FileSourceStyle style;
  Ready ready;
  StoredPlaylistFile file;
  QString fileExist = QStringLiteral("0");
};
using AttemptPtr = std::shared_ptr<Attempt>;

// The last gate before ready: an empty address or a closed page ends the road silently. The file
// is moved out, so after this the attempt no longer holds it.
void handOver(const AttemptPtr& a) {
  if (a->file.url.isEmpty() || !a->page) return;
  a->ready(std::move(a->file));
}

void _uploadFile(const AttemptPtr& a) {
  // Cleared so that only the address this upload returns can reach handOver.
  a->file.url.clear();
  // The application carries the upload, so the indicator is dismissed even
  // when the screen is closed meanwhile; Back ends the wait by deleting the
  // upload's own context, which cancels it without an answer.
  auto* wait = new QObject(QCoreApplication::instance());
  a->app->feedback().showCancellableBusy([wait = QPointer<QObject>(wait)] { delete wait; });
  AliOss(*a->app).aliossUpload(a->file.path, wait, [a, wait](const QString& address) {
    wait->deleteLater();
    a->app->feedback().dismissBusy();
    // A screen closed meanwhile hears nothing, not even a failure.
    if (!a->page) return;
    // The upload reports failure through the address "err", not through a separate flag.
    if (address == QLatin1String("err")) {
      a->app->feedback().showToast(a->app->messages().lookup("network_error"));
      return;
    }
    a->file.url = address;
    handOver(a);
  });
}

void _checkFileMd5(const AttemptPtr& a) {
  // Reset before asking, so no value from an earlier step survives a failed check.
  a->fileExist = QStringLiteral("0");
  a->file.url.clear();
  a->file.shareCode = 0;
  api::myChannelListCheckFileMd5(*a->app, a->style.md5Field, a->file.digest, a->page,
                                 [a](CallResult<FileCheck> result) {
                                   // A refused or failed check leaves the file unknown: it is
                                   // uploaded.
                                   if (result.succeeded()) {
                                     a->fileExist = result.value.file_exist;
                                     a->file.url = result.value.file_url;
                                     a->file.shareCode = result.value.share_code;
                                   }
                                   // Example: the server answers file_exist "1" with its own url
                                   // and share code. The local file is then never uploaded, and
                                   // that url goes to ready.
                                   if (a->fileExist == QLatin1String("0")) {
                                     _uploadFile(a);
                                   } else {
                                     handOver(a);
                                   }
                                 });
}

void _getContentFromFile(const AttemptPtr& a, const QString& path) {
  // A cancelled picker gives an empty path. With silentWhenCancelled false the road goes on and
  // fails the suffix test, so the replace screen shows the txt-or-m3u toast.
  if (path.isEmpty() && a->style.silentWhenCancelled) return;
  PlaylistFile read = readPlaylistFile(path);
  if (read.check != PlaylistFileCheck::read) {
    const QString key = messageKeyOf(read.check);
    // An unreadable file has no message key and ends without a toast.
    if (!key.isEmpty()) a->app->feedback().showToast(a->app->messages().lookup(key));
    return;
  }
  a->file.path = path;
  a->file.content = std::move(read.content);
  // The list is checked before any network call, so a bad list never reaches the digest check or
  // the upload.
  if (const ChannelsOutcome checked =
          checkChannels(a->file.content, a->app->messages(), a->app->cipher());
      !checked) {
    a->app->feedback().showToast(a->app->messages().lookup(checked.toastKey()));
    return;
  }
  getFileMd5(path, a->page, [a](const QString& digest) {
    // An empty digest stops the road without a toast.
    if (digest.isEmpty()) return;
    a->file.digest = digest;
    _checkFileMd5(a);
  });
}

}  // namespace

// A new Attempt per call keeps attempts apart; the picker's callback holds it until a path
// arrives.
void prepareFileSource(AppContext& app, QWidget* page, FileSourceStyle style, Ready ready) {
  auto attempt = std::make_shared<Attempt>();
  attempt->app = &app;
  attempt->page = page;
  attempt->style = style;
  attempt->ready = std::move(ready);
  FilePickRequest request;
  request.startFolder = documentsFolder();
  request.filterLabel = QStringLiteral("text");
  // The picker offers only .txt and .m3u files, but readPlaylistFile still tests the suffix of
  // whatever path comes back.
  request.suffixes = {QStringLiteral("txt"), QStringLiteral("m3u")};
  app.filePicker().pickFile(request, page,
                            [attempt](const QString& path) { _getContentFromFile(attempt, path); });
}

}  // namespace velmaro
