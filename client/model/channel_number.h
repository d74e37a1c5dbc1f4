#pragma once

#include <QList>
#include <optional>

#include "model/channel.h"
#include "model/channel_position.h"

namespace velmaro {

// Channel numbers as the menu lists them: groups in order, channels in order
// within each group, the first channel of the first group numbered 1. A group
// without channels takes no numbers.

// The position of channel number, or nothing when no channel has that number.
std::optional<ChannelPosition> positionOfNumber(const QList<ChannelList>& groups, qint64 number);

// The number of the first channel of group menuIndex (counted from 1), which
// is one more than the channels of all groups before it; 0 for no such group.
qint64 firstNumberOfGroup(const QList<ChannelList>& groups, int menuIndex);

// Page Up / Page Down / Home / End in a column of count rows that shows
// pageRows rows at a time: the row the selection moves to from current. A
// page is at least one row, and the selection stops at either end.
enum class RowJump { pageUp, pageDown, first, last };
int jumpedRow(int current, int count, int pageRows, RowJump jump);

}  // namespace velmaro
