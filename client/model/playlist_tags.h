#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <string>

namespace velmaro {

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
    bool operator==(const Channel&) const = default;
  };
  QStringList guideAddresses;
  QList<Channel> channels;  // only channels with at least one tag
  bool isEmpty() const { return guideAddresses.isEmpty() && channels.isEmpty(); }
  bool operator==(const PlaylistTags&) const = default;
};

// The tags of the last parse as compact JSON:
// {"guides":[...],"channels":[[name,tvgId,tvgName,tvgLogo],...]}; "" when
// the playlist carries none.
std::string playlistTagsJson(const PlaylistParser& parser);

// Reads that JSON back; anything unreadable gives no tags.
PlaylistTags readPlaylistTags(const QByteArray& json);

// The tags under an enciphered store key (aesDecode, then readPlaylistTags).
PlaylistTags decodeCachedTags(const QString& enciphered);

}  // namespace velmaro
