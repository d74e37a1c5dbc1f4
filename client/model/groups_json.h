#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

#include "model/channel.h"

namespace velmaro {

class Cipher;

// Reads the groups JSON (an array of ChannelList objects) straight into
// records, with the rules of ChannelList::fromJson: absent or null names stay
// absent, an absent "channels" is empty, channels without an address are
// dropped, unknown keys are skipped, and any value of the wrong type, or text
// that is not JSON, fails the whole reading. Much faster and leaner than going
// through QJsonDocument at a hundred thousand channels.
std::optional<QList<ChannelList>> readGroupsJson(std::string_view json);

// The launcher's read of a cached groups key: Cipher::decode, then
// readGroupsJson. nullopt when the text does not decipher or does not read.
std::optional<QList<ChannelList>> decodeCachedGroups(const QString& enciphered,
                                                     const Cipher& cipher);

// QString::fromUtf8 without its habit of dropping a byte order mark at the
// start: an address or name that begins with U+FEFF keeps it, whether or not
// its JSON string happens to contain an escape (QJsonDocument keeps it only
// then). Parsed records and records read back stay equal this way.
QString textFromUtf8(std::string_view utf8);

}  // namespace velmaro
