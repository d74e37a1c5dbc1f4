#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "guide/xmltv_reader.h"
#include "model/catchup.h"
#include "model/channel.h"
#include "player/video_engine.h"

class QWidget;

namespace velmaro {

class GuideManager;
class SeekBar;

// A programme's recording in the channel's archive, as the engine opens it:
// the archive form of one of the channel's addresses, and the request
// headers of that address's "|" suffix.
struct ArchiveStream {
  QString url;
  HttpHeaders headers;
};

// The recording of programme through the channel's address at urlIndex, asked
// at now; nullopt when the archive does not hold it or the address has no
// archive form. A channel without an archive never gets one.
std::optional<ArchiveStream> archiveStream(const Catchup& catchup, const Channel& channel,
                                           int urlIndex, const GuideProgramme& programme,
                                           qint64 now);
// Whether any of the channel's addresses gives programme's recording at now.
bool archivePlays(const Catchup& catchup, const Channel& channel, const GuideProgramme& programme,
                  qint64 now);

// Plays programmes of one channel from its archive on the player's engine,
// with a seek bar: Left/Right move by 30 s, Page Up/Down by 5 minutes, OK and
// the play keys pause and resume, Back and End return to live. When a
// programme ends the channel's next one follows, as long as it has begun; a
// programme still on air when asked goes on with what aired since, so the
// viewer stays as far behind the present as they chose, until Back or End.
class ArchivePlayback : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<VideoEngine*()> engine;  // null once handed on
    // Opens a recording; false when the address may not be opened.
    std::function<bool(const QString& url, const HttpHeaders& headers)> open;
    // The channel's live address takes over; caughtUp when the programmes
    // ran on up to the present.
    std::function<void(bool caughtUp)> live;
    // None of the channel's addresses plays the programme.
    std::function<void()> failed;
  };

  // guide gives the channel's archive, its programmes and the time; stage
  // holds the seek bar.
  ArchivePlayback(GuideManager* guide, Channel channel, Hooks hooks, QWidget* stage);

  // Plays programme from the archive; false, with nothing changed, when the
  // archive cannot give it.
  bool play(const GuideProgramme& programme);
  bool active() const { return active_; }
  const GuideProgramme& programme() const { return programme_; }
  SeekBar* seekBar() const { return bar_; }

  // The keys of archive playback; false for the others (channel keys, the
  // menu, digits), which keep their meaning.
  bool handleKey(int key);
  // The engine reached the end of the recording.
  void ended();
  // The engine could not play the recording: the channel's next address.
  void failed();
  // Back to live: the bar goes and the live address is opened.
  void leave(bool caughtUp);

  static constexpr double kStepSeconds = 30;
  static constexpr double kPageSeconds = 300;
  // How long the bar stays up after the last key, unless paused.
  static constexpr int kBarShownMs = 5000;

 private:
  bool playFrom(const GuideProgramme& programme, qint64 from);
  bool openFrom(int urlIndex);
  void seekBy(double seconds);
  void togglePause(std::optional<bool> pause);
  void showBar();
  void refreshBar();
  std::optional<GuideProgramme> nextProgramme() const;
  qint64 now() const;

  QPointer<GuideManager> guide_;
  const Channel channel_;
  const Catchup catchup_;
  Hooks hooks_;
  SeekBar* bar_;
  GuideProgramme programme_;
  // The recording asked runs from from_ to what the archive held at askedAt_.
  qint64 from_ = 0;
  qint64 askedAt_ = 0;
  int urlIndex_ = 0;
  bool active_ = false;
  // Where the last seek went: until the engine gets there, the next key
  // counts from it, so that three quick Rights move 90 s.
  double seekTarget_ = 0;
  QElapsedTimer seekAge_;
  QTimer hideBar_;
  QTimer refresh_;
};

}  // namespace velmaro
