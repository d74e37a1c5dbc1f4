#pragma once

// Adding a source from a file and replacing a source's file share one road:
// pick the file, test it, parse it, ask the server whether it holds a file of
// the same digest, upload it when it does not. The two screens differ only in
// the style below and in the operation they finally send.

#include <QByteArray>
#include <QString>
#include <functional>

#include "tool/server_api.h"

class QWidget;

namespace velmaro {

class AppContext;

struct FileSourceStyle {
  bool silentWhenCancelled = true;  // add: a cancelled picker ends quietly
  Md5Field md5Field = Md5Field::FileMd5;
};

// A file the object storage holds, ready to be named to the server.
struct StoredPlaylistFile {
  QByteArray content;  // the text as read (enciphered playlists as they are)
  QString path;
  QString digest;
  QString url;           // never empty
  qint64 shareCode = 0;  // from the digest check; 0 when the server had none
};

// Runs the road for page; ready runs only when the file has an address and
// page is still there. Every failure on the way has shown its toast (or none,
// where the road ends silently) by the time it stops. Each call keeps its own
// values, so a second attempt never sees the first one's address. app picks,
// uploads and tells, and outlives the road.
void prepareFileSource(AppContext& app, QWidget* page, FileSourceStyle style,
                       std::function<void(StoredPlaylistFile)> ready);

}  // namespace velmaro
