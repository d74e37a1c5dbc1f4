#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "support/xvfb_display.h"

class QOpenGLWidget;

namespace velmaro::test {

class HttpTestServer;

// Short test channels made by ffmpeg into a folder: HLS streams of one solid
// colour each and an MPEG-TS file that ends after two seconds.
struct TestMedia {
  struct Stream {
    QString name;       // folder below root, e.g. "red"
    QString colour;     // ffmpeg colour name
    QStringList files;  // paths relative to root, playlist first
  };
  QString root;
  QList<Stream> hls;
  QString endingFile;  // relative to root
  QString narrowFile;  // a 4:3 MPEG-TS picture of kNarrowColour, relative to root
  static constexpr char kNarrowColour[] = "fuchsia";
  bool ok = false;

  // seconds: length of each HLS stream.
  static TestMedia make(const QString& root, const QStringList& colours, int seconds);
};

// Serves every file of media under "/<relative path>".
void serveMedia(HttpTestServer& server, const TestMedia& media);
// Serves the HLS playlists as live ones, as IPTV channels are: a window of the
// newest six segments and no end, so that the demuxer reads what there is
// and then waits for the playlist to grow.
void serveMediaAsLive(HttpTestServer& server, const TestMedia& media);

// The colour at the centre of the frame the widget has just drawn; call it
// while its GL context is current, from a frame observer.
QColor centrePixel(const QOpenGLWidget& widget);
// Whether a drawn picture shows a test channel's colour; the encoder moves
// the solid colours a little.
bool nearColour(const QColor& seen, const QColor& want);

}  // namespace velmaro::test
