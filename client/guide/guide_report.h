#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <string_view>

#include "guide/xmltv_reader.h"
#include "model/playlist_tags.h"

namespace velmaro {

// Which playlist channels a guide serves: per guide channel the number of
// playlist channels that match it, and the playlist channels that match none.
struct GuideReport {
  struct Row {
    QString id;
    QString displayName;
    int matched = 0;
  };
  QList<Row> guideChannels;
  QStringList unmatched;
  int playlistChannels = 0;

  // As velmaro-playlist --guide prints it.
  QString text() const;
};

// Keeps a guide's channels as an XmltvReader hands them over.
class GuideChannelCollector final : public XmltvSink {
 public:
  void channel(const GuideChannel& channel) override { channels_.append(channel); }
  void programme(const GuideProgramme&) override {}
  const QList<GuideChannel>& channels() const { return channels_; }

 private:
  QList<GuideChannel> channels_;
};

// What the end of a reading tells a user who asks: why the guide could not
// be read, with the line and column, or which faults the reader stepped over
// and what it left out for them; empty for a clean read. One line each.
QStringList readerReport(const XmltvReader& reader);

// names: every playlist channel, in playlist order; tags: what the playlist
// says about some of them.
GuideReport makeGuideReport(const QList<GuideChannel>& guide, const QStringList& names,
                            const PlaylistTags& tags);

}  // namespace velmaro
