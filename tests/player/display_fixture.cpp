/*
 * Makes coloured test videos with ffmpeg, serves them over HttpTestServer, and reads the colour at
 * the centre of the screen. make writes an HLS recording of one-second segments for each colour,
 * then a yellow two-second MPEG-TS file and a narrower ten-second one. It sets ok only when every
 * ffmpeg run succeeds and stops at the first failure. serveMedia answers each file at "/" plus its
 * relative path. serveMediaAsLive answers each playlist path with a window of its latest segments
 * and no end.
 */
#include "display_fixture.h"

#include "support/http_test_server.h"

#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QProcess>
#include <algorithm>
#include <cstdlib>

namespace velmaro::test {

TestMedia TestMedia::make(const QString& root, const QStringList& colours, int seconds) {
  TestMedia media;
  media.root = root;
  QDir().mkpath(root);
  // Runs ffmpeg quietly with -y to overwrite, and returns true only on a normal exit with code 0
  // within two minutes.
  auto ffmpeg = [](const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  for (const QString& colour : colours) {
    Stream stream{colour, colour, {}};
    const QString dir = root + QLatin1Char('/') + colour;
    QDir().mkpath(dir);
    // One-second segments with a key frame each, so a zap needs little data.
    const bool made =
        ffmpeg({"-f",
                "lavfi",
                "-i",
                QStringLiteral("color=c=%1:s=320x180:r=25:d=%2").arg(colour).arg(seconds),
                "-c:v",
                "libx264",
                "-preset",
                "ultrafast",
                "-g",
                "25",
                "-pix_fmt",
                "yuv420p",
                "-f",
                "hls",
                "-hls_time",
                "1",
                "-hls_playlist_type",
                "vod",
                "-hls_segment_filename",
                dir + "/seg%03d.ts",
                dir + "/index.m3u8"});
    // A failed encode returns with ok still false and leaves this colour out of hls.
    if (!made) return media;
    // The playlist goes first and the segments follow in name order. hlsPlaylist, joinedSegments
    // and serveMediaAsLive rely on that order.
    stream.files.append(colour + "/index.m3u8");
    const QStringList segments = QDir(dir).entryList({"seg*.ts"}, QDir::Files, QDir::Name);
    for (const QString& s : segments) stream.files.append(colour + QLatin1Char('/') + s);
    media.hls.append(stream);
  }
  media.endingFile = QStringLiteral("ending.ts");
  if (!ffmpeg({"-f", "lavfi", "-i", "color=c=yellow:s=320x180:r=25:d=2", "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts",
               root + "/" + media.endingFile}))
    return media;
  media.narrowFile = QStringLiteral("narrow.ts");
  if (!ffmpeg({"-f", "lavfi", "-i",
               QStringLiteral("color=c=%1:s=240x180:r=25:d=10").arg(kNarrowColour), "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts",
               root + "/" + media.narrowFile}))
    return media;
  media.ok = true;
  return media;
}

void serveMedia(HttpTestServer& server, const TestMedia& media) {
  QStringList files{media.endingFile, media.narrowFile};
  for (const auto& stream : media.hls) files += stream.files;
  for (const QString& file : files) {
    QFile f(media.root + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly)) continue;
    HttpTestServer::Answer answer;
    answer.body = f.readAll().toStdString();
    answer.contentType =
        file.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
    server.serve("/" + file.toStdString(), answer);
  }
}

void serveMediaAsLive(HttpTestServer& server, const TestMedia& media) {
  for (const auto& stream : media.hls) {
    const QStringList segments = stream.files.mid(1);
    // Keeps at most the last six segments. With 40 segments, first is 34, and the playlist lists
    // seg034 to seg039 with media sequence 34. With fewer than six segments it starts at 0.
    const qsizetype first = std::max<qsizetype>(0, segments.size() - 6);
    QString playlist = QStringLiteral(
                           "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                           "#EXT-X-MEDIA-SEQUENCE:%1\n")
                           .arg(first);
    for (qsizetype i = first; i < segments.size(); ++i)
      playlist += QStringLiteral("#EXTINF:1.000000,\n%1\n").arg(segments[i].section('/', -1));
    HttpTestServer::Answer answer;
    answer.body = playlist.toStdString();
    answer.contentType = "application/vnd.apple.mpegurl";
    server.serve("/" + stream.files.first().toStdString(), answer);
  }
}

// Reads one pixel at the widget's centre, in device pixels, from whatever GL context is current.
// The widget's context must therefore be current when this is called.
QColor centrePixel(const QOpenGLWidget& widget) {
  unsigned char rgba[4] = {};
  const qreal ratio = widget.devicePixelRatioF();
  QOpenGLContext::currentContext()->functions()->glReadPixels(
      static_cast<int>(widget.width() * ratio / 2), static_cast<int>(widget.height() * ratio / 2),
      1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return QColor(rgba[0], rgba[1], rgba[2]);
}

// Each channel must differ by less than 60, so colours shifted by encoding still match. For
// example, navy (0,0,128) matches (10,5,100) but not (0,0,60).
bool nearColour(const QColor& seen, const QColor& want) {
  return std::abs(seen.red() - want.red()) < 60 && std::abs(seen.green() - want.green()) < 60 &&
         std::abs(seen.blue() - want.blue()) < 60;
}

}  // namespace velmaro::test
