#pragma once

#include <QList>
#include <optional>

#include "model/channel.h"

namespace velmaro {

// Where a channel sits: menuIndex counts groups from 1 (entry 0 of the menu is
// the menu's own page), channelIndex counts channels from 0 within the group.
struct ChannelPosition {
  int menuIndex = 1;
  int channelIndex = 0;
  friend bool operator==(const ChannelPosition&, const ChannelPosition&) = default;
};

// The channel at position, or nullptr when it names no existing channel.
const Channel* channelAt(const QList<ChannelList>& groups, ChannelPosition position);

// The position the launcher opens from the stored indexes (absent: group 1,
// channel 0). A group that is not there, or an index below the first, falls
// back to the first channel of group 1; a channel past the end of an existing
// group falls back to that group's first channel. A group without channels
// falls back to group 1 as well, since it has no channel to open.
ChannelPosition restoredPosition(const QList<ChannelList>& groups, std::optional<qint64> menuIndex,
                                 std::optional<qint64> channelIndex);

// Down and Up on the player: step through the channels of all groups in order,
// wrapping from the last group to the first and back. Groups without channels
// are passed over, so a step always lands on a playable channel; with no
// channel anywhere the position stays.
ChannelPosition nextChannel(const QList<ChannelList>& groups, ChannelPosition from);
ChannelPosition previousChannel(const QList<ChannelList>& groups, ChannelPosition from);

// Scroll offset that opens the channel column with the selected row about the
// middle, or as far down as the end of the list allows; rows are counted by
// their pitch (row height plus both margins).
int channelColumnOffset(int windowHeight, int selectedIndex, int channelCount, int rowPitch = 60);

}  // namespace velmaro
