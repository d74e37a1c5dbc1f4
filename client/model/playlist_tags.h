#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "model/catchup.h"

namespace velmaro {

class Cipher;
class PlaylistParser;

// What a playlist says about its channels for a programme guide. Kept beside
// the groups under keys of its own, so the groups JSON stays byte for byte
// what it always was.
struct PlaylistTags {
  struct Channel {
    QString name;  // the channel's name in the groups
    QString tvgId;
    QString tvgName;
    QString tvgLogo;
    QString tvgShift = {};  // hours, as written
    CatchupAttributes catchup = {};
    bool operator==(const Channel&) const = default;
  };
  QStringList guideAddresses;
  QString guideShift;         // the header's tvg-shift, the default of every channel
  CatchupAttributes catchup;  // the header's archive attributes, defaults too
  QList<Channel> channels;    // only channels with at least one tag
  bool isEmpty() const { return guideAddresses.isEmpty() && channels.isEmpty(); }
  bool operator==(const PlaylistTags&) const = default;
};

// The tags of the last parse as compact JSON:
// {"guides":[...],"shift":"...","channels":[[name,tvgId,tvgName,tvgLogo],...]};
// a channel with a tvg-shift has it as a fifth field, and "shift" is there
// only when the header has one. A channel that announces an archive has a
// sixth field [kind,source,days,correction,legacyDays] (the fifth then "" if
// it has no shift), and the header's archive attributes are "catchup" in the
// same form. "" when the playlist carries none.
std::string playlistTagsJson(const PlaylistParser& parser);

// Reads that JSON back; anything unreadable gives no tags.
PlaylistTags readPlaylistTags(const QByteArray& json);

// The tags under an enciphered store key (Cipher::decode, then readPlaylistTags).
PlaylistTags decodeCachedTags(const QString& enciphered, const Cipher& cipher);

// A tvg-shift in seconds: hours, maybe fractional or negative ("+2",
// "-0.5", "5,5"); nullopt when text is empty or no such number.
std::optional<qint64> tvgShiftSeconds(const QString& text);

}  // namespace velmaro
