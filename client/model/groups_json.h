#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

#include "model/channel.h"

namespace velmaro {

// Reads the groups JSON (an array of ChannelList objects) straight into
// records, with the rules of ChannelList::fromJson: absent or null names stay
// absent, an absent "channels" is empty, channels without an address are
// dropped, unknown keys are skipped, and any value of the wrong type, or text
// that is not JSON, fails the whole reading. Much faster and leaner than going
// through QJsonDocument at a hundred thousand channels.
std::optional<QList<ChannelList>> readGroupsJson(std::string_view json);

// The launcher's read of a cached groups key: aesDecode, then readGroupsJson.
// nullopt when the text does not decipher or does not read.
std::optional<QList<ChannelList>> decodeCachedGroups(const QString& enciphered);

}  // namespace velmaro
