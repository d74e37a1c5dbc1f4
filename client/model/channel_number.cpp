/*
 * Converts between the menu's running channel numbers and group positions, and moves the selection
 * for the paging keys.
 */
#include "model/channel_number.h"

#include <algorithm>

namespace velmaro {

std::optional<ChannelPosition> positionOfNumber(const QList<ChannelList>& groups, qint64 number) {
  if (number < 1) return std::nullopt;
  qint64 before = 0;
  for (qsizetype g = 0; g < groups.size(); ++g) {
    const qsizetype size = groups[g].channels.size();
    // Example: with groups of 3 and 2 channels, number 4 passes the first group (before 3) and
    // lands at group 2, channel 0.
    if (number <= before + size)
      return ChannelPosition{static_cast<int>(g) + 1, static_cast<int>(number - before - 1)};
    before += size;
  }
  return std::nullopt;
}

qint64 firstNumberOfGroup(const QList<ChannelList>& groups, int menuIndex) {
  if (menuIndex < 1 || menuIndex > groups.size()) return 0;
  qint64 before = 0;
  // An empty group adds nothing here, so its first number belongs to the next non-empty group.
  for (int g = 0; g < menuIndex - 1; ++g) before += groups[g].channels.size();
  return before + 1;
}

int jumpedRow(int current, int count, int pageRows, RowJump jump) {
  if (count <= 0) return 0;
  const int page = std::max(pageRows, 1);
  int row = current;
  switch (jump) {
    case RowJump::pageUp:
      row = current - page;
      break;
    case RowJump::pageDown:
      row = current + page;
      break;
    case RowJump::first:
      row = 0;
      break;
    case RowJump::last:
      row = count - 1;
      break;
  }
  // The clamp keeps any jump inside 0 to count − 1. count > 0 was checked, so the range is never
  // inverted.
  return std::clamp(row, 0, count - 1);
}

}  // namespace velmaro
