/*
 * Moves a ChannelPosition over the list of groups. It looks up the channel at a position, rebuilds
 * a position from stored indexes, steps to the next or previous channel (wrapping around and
 * passing over empty groups), and works out the channel column's scroll offset.
 */
#include "model/channel_position.h"

#include <algorithm>

namespace velmaro {

namespace {
// This assumes menuIndex is in range; each caller checks that before calling.
qsizetype groupSize(const QList<ChannelList>& groups, int menuIndex) {
  return groups.at(menuIndex - 1).channels.size();
}
}  // namespace

const Channel* channelAt(const QList<ChannelList>& groups, ChannelPosition position) {
  if (position.menuIndex < 1 || position.menuIndex > groups.size()) return nullptr;
  const auto& channels = groups.at(position.menuIndex - 1).channels;
  if (position.channelIndex < 0 || position.channelIndex >= channels.size()) return nullptr;
  return &channels.at(position.channelIndex);
}

ChannelPosition restoredPosition(const QList<ChannelList>& groups, std::optional<qint64> menuIndex,
                                 std::optional<qint64> channelIndex) {
  const qint64 menu = menuIndex.value_or(1);
  const qint64 channel = channelIndex.value_or(0);
  // The range test must come before groupSize, which would fail on an index outside the list.
  if (menu < 1 || menu > groups.size() || groupSize(groups, static_cast<int>(menu)) == 0)
    return {1, 0};
  const int m = static_cast<int>(menu);
  if (channel < 0 || channel >= groupSize(groups, m)) return {m, 0};
  return {m, static_cast<int>(channel)};
}

ChannelPosition nextChannel(const QList<ChannelList>& groups, ChannelPosition from) {
  const int n = static_cast<int>(groups.size());
  if (n == 0 || from.menuIndex < 1 || from.menuIndex > n) return from;
  // Stays in the same group while there is a channel after this one.
  if (from.channelIndex + 1 < groupSize(groups, from.menuIndex))
    return {from.menuIndex, from.channelIndex + 1};
  int menu = from.menuIndex;
  // At most n steps visits every group once. A single non-empty group wraps to its own first
  // channel, and all-empty groups leave the position unchanged.
  for (int step = 0; step < n; ++step) {
    menu = menu == n ? 1 : menu + 1;
    if (groupSize(groups, menu) > 0) return {menu, 0};
  }
  return from;
}

ChannelPosition previousChannel(const QList<ChannelList>& groups, ChannelPosition from) {
  const int n = static_cast<int>(groups.size());
  if (n == 0 || from.menuIndex < 1 || from.menuIndex > n) return from;
  if (from.channelIndex > 0) {
    const int last = static_cast<int>(groupSize(groups, from.menuIndex)) - 1;
    // min pulls an index past the end back to the group's last channel: size 3 and index 7 give 2.
    if (last >= 0) return {from.menuIndex, std::min(from.channelIndex - 1, last)};
  }
  int menu = from.menuIndex;
  for (int step = 0; step < n; ++step) {
    // Going back across a group boundary lands on the last channel of the previous non-empty
    // group.
    menu = menu == 1 ? n : menu - 1;
    if (const auto size = groupSize(groups, menu); size > 0)
      return {menu, static_cast<int>(size) - 1};
  }
  return from;
}

int channelColumnOffset(int windowHeight, int selectedIndex, int channelCount, int rowPitch) {
  if (rowPitch <= 0) return 0;
  // Example: height 600 and pitch 60 give 10 rows. Selecting 25 of 30 gives first 20 and offset
  // 1200. Selecting 28 gives 23, which min cuts to 20. Selecting 3 gives −2, and so 0.
  const int rows = windowHeight / rowPitch;
  int first = selectedIndex - rows / 2;
  first = std::min(first, channelCount - rows);
  return first > 0 ? first * rowPitch : 0;
}

}  // namespace velmaro
