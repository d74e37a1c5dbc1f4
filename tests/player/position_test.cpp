// Channel stepping, channel numbers, the launcher's restore rule and the menu's scroll offset,
// as tables; no display needed.
#include <gtest/gtest.h>

#include "model/channel_number.h"
#include "model/channel_position.h"

namespace velmaro {
namespace {

// Groups with the given numbers of channels; channel names are "g<k>c<i>".
QList<ChannelList> groupsOf(std::initializer_list<int> sizes) {
  // Group k (counted from 1) gets the name "g<k>", and each of its channels is built from its
  // name, the group's name and a one-address list. That way channelAt below finds a real channel
  // wherever the group has one.
  QList<ChannelList> groups;
  int k = 1;
  for (int size : sizes) {
    ChannelList group;
    group.name = QStringLiteral("g%1").arg(k);
    for (int i = 0; i < size; ++i)
      group.channels.append({QStringLiteral("g%1c%2").arg(k).arg(i), group.name, {"http://x"}});
    groups.append(group);
    ++k;
  }
  return groups;
}

// Positions are written {menuIndex, channelIndex}. In these tables menuIndex counts groups from 1
// and channelIndex counts channels from 0. So {1, 0} is the first channel of the first group.
struct StepCase {
  const char* what;
  std::initializer_list<int> sizes;
  ChannelPosition from;
  ChannelPosition down;
  ChannelPosition up;
};

// Example of the third-group case: groups {2, 6, 4}, stepping up from {3, 0} leaves group 3 and
// lands on the last channel of group 2, which is index 6 - 1 = 5, so {2, 5}. Stepping down from
// the same place only moves within group 3, to {3, 1}.
TEST(ChannelStepping, DownAndUpFollowTheGroupsAndWrap) {
  const StepCase cases[] = {
      {"inside a group", {5, 5}, {1, 2}, {1, 3}, {1, 1}},
      {"last channel of the last group wraps to group 1", {3, 4}, {2, 3}, {1, 0}, {2, 2}},
      {"first channel of group 1 wraps to the last group's last", {3, 4}, {1, 0}, {1, 1}, {2, 3}},
      {"first channel of group 3 goes to group 2's last", {2, 6, 4}, {3, 0}, {3, 1}, {2, 5}},
      {"last of group 1 goes to group 2", {2, 6}, {1, 1}, {2, 0}, {1, 0}},
      {"one group of one channel stays", {1}, {1, 0}, {1, 0}, {1, 0}},
      {"one group wraps within itself", {3}, {1, 2}, {1, 0}, {1, 1}},
      // Groups without channels are passed over in both directions.
      {"empty group passed going down", {2, 0, 3}, {1, 1}, {3, 0}, {1, 0}},
      {"empty group passed going up", {2, 0, 3}, {3, 0}, {3, 1}, {1, 1}},
      {"empty last group passed when wrapping", {2, 3, 0}, {2, 2}, {1, 0}, {2, 1}},
      {"empty first group passed when wrapping", {0, 2, 3}, {2, 0}, {2, 1}, {3, 2}},
      {"several empty groups", {0, 0, 1, 0}, {3, 0}, {3, 0}, {3, 0}},
  };
  // Besides matching the table, both results must name an existing channel. So no step may land on
  // an empty group or past a group's end.
  for (const auto& c : cases) {
    const auto groups = groupsOf(c.sizes);
    const auto down = nextChannel(groups, c.from);
    const auto up = previousChannel(groups, c.from);
    EXPECT_EQ(down, c.down) << c.what << ": down gave " << down.menuIndex << "/"
                            << down.channelIndex;
    EXPECT_EQ(up, c.up) << c.what << ": up gave " << up.menuIndex << "/" << up.channelIndex;
    EXPECT_NE(channelAt(groups, down), nullptr) << c.what;
    EXPECT_NE(channelAt(groups, up), nullptr) << c.what;
  }
}

// With no channel in any group, both steps return the starting position unchanged, even {2, 0},
// which names no channel.
TEST(ChannelStepping, NoChannelAnywhereLeavesThePosition) {
  const auto groups = groupsOf({0, 0});
  EXPECT_EQ(nextChannel(groups, {1, 0}), (ChannelPosition{1, 0}));
  EXPECT_EQ(previousChannel(groups, {2, 0}), (ChannelPosition{2, 0}));
}

// Each rejected position fails a different bound: menu 0 is below 1, {1, 2} is past group 1's end,
// -1 is below 0, group 2 is empty and group 3 does not exist.
TEST(ChannelStepping, ChannelAtNamesOnlyExistingChannels) {
  const auto groups = groupsOf({2, 0});
  ASSERT_NE(channelAt(groups, {1, 1}), nullptr);
  EXPECT_EQ(channelAt(groups, {1, 1})->name, QStringLiteral("g1c1"));
  for (ChannelPosition p : {ChannelPosition{0, 0}, {1, 2}, {1, -1}, {2, 0}, {3, 0}})
    EXPECT_EQ(channelAt(groups, p), nullptr) << p.menuIndex << "/" << p.channelIndex;
}

// Each stored value may be absent. A menu that is absent or out of range, or a group that is
// empty, falls back to {1, 0}. A valid group with a bad channel keeps the group and falls back to
// its channel 0, e.g. channel 9 of a 5-channel group 2 gives {2, 0}.
TEST(RestoredPosition, FallsBackAsTheLauncherDescribes) {
  const struct {
    const char* what;
    std::initializer_list<int> sizes;
    std::optional<qint64> menu, channel;
    ChannelPosition expected;
  } cases[] = {
      {"nothing stored", {3, 3}, std::nullopt, std::nullopt, {1, 0}},
      {"stored position", {3, 4}, 2, 3, {2, 3}},
      {"menu 3 with only two groups", {3, 4}, 3, 1, {1, 0}},
      {"channel 9 in a group of 5", {2, 5}, 2, 9, {2, 0}},
      {"menu below 1", {3}, 0, 2, {1, 0}},
      {"negative channel", {3, 3}, 2, -1, {2, 0}},
      {"stored group has no channels", {3, 0}, 2, 0, {1, 0}},
  };
  for (const auto& c : cases) {
    const auto got = restoredPosition(groupsOf(c.sizes), c.menu, c.channel);
    EXPECT_EQ(got, c.expected) << c.what << ": gave " << got.menuIndex << "/" << got.channelIndex;
  }
}

// In every case the expected offset is the first visible row times 60. Height 1080 gives 18 rows,
// and selected 50 gives first row 50 - 9 = 41, so 2460. Near the end the first row is capped at
// count - rows, here 200 - 18 = 182. Below 0 it is raised to 0. When no whole row fits, the first
// row is the selected one: 7 × 60 = 420.
TEST(ChannelColumnOffset, WorkedExamplesAndEdges) {
  const struct {
    int height, selected, count, expected;
  } cases[] = {
      {1080, 50, 200, 2460},                         // rows 18, first 41
      {1080, 195, 200, 10920},                       // first min(186, 182) = 182
      {1080, 5, 200, 0},                             // first -4
      {1080, 9, 200, 0},                             // first 0
      {1080, 10, 200, 60},     {1080, 3, 10, 0},     // shorter than the window
      {720, 0, 0, 0},          {720, 30, 50, 1440},  // rows 12, first 24
      {59, 7, 20, 420},                              // no whole row fits
  };
  for (const auto& c : cases)
    EXPECT_EQ(channelColumnOffset(c.height, c.selected, c.count), c.expected)
        << c.height << " " << c.selected << " " << c.count;
}

// Numbers count from 1 through the channels of all groups in order. An unset position means the
// number names no channel.
struct NumberCase {
  const char* what;
  std::initializer_list<int> sizes;
  qint64 number;
  std::optional<ChannelPosition> position;
};

// Each position found must also give back its number through the menu's own numbering. For
// example, groups {3, 4} and number 4: group 2 starts at 4, and 4 + 0 = 4.
TEST(ChannelNumbers, CountGroupsInOrderFromOneAndSkipEmptyGroups) {
  const NumberCase cases[] = {
      {"first", {3, 4}, 1, ChannelPosition{1, 0}},
      {"last", {3, 4}, 7, ChannelPosition{2, 3}},
      {"past the end", {3, 4}, 8, std::nullopt},
      {"zero", {3, 4}, 0, std::nullopt},
      {"last of group 1", {3, 4}, 3, ChannelPosition{1, 2}},
      {"across groups: first of group 2", {3, 4}, 4, ChannelPosition{2, 0}},
      {"empty group between takes no number", {2, 0, 3}, 3, ChannelPosition{3, 0}},
      {"empty first group", {0, 2}, 1, ChannelPosition{2, 0}},
      {"empty last group: past the end", {2, 0}, 3, std::nullopt},
      {"no groups", {}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto groups = groupsOf(c.sizes);
    const auto position = positionOfNumber(groups, c.number);
    EXPECT_EQ(position, c.position) << c.what;
    if (!position) continue;
    // The menu numbers the rows the same way.
    EXPECT_EQ(firstNumberOfGroup(groups, position->menuIndex) + position->channelIndex, c.number)
        << c.what;
  }
}

// The second groupsOf call restarts its names at "g1", but by position the appended group is menu
// 4. Its first number is 40000 + 1 = 40001, and its last is 40000 + 60000 = 100000. Menu 5 does
// not exist, so it gets 0.
TEST(ChannelNumbers, LastOfAHundredThousand) {
  QList<ChannelList> groups = groupsOf({0, 40000, 0});
  groups += groupsOf({60000});
  EXPECT_EQ(positionOfNumber(groups, 100000), (ChannelPosition{4, 59999}));
  EXPECT_EQ(positionOfNumber(groups, 100001), std::nullopt);
  EXPECT_EQ(firstNumberOfGroup(groups, 4), 40001);
  EXPECT_EQ(firstNumberOfGroup(groups, 5), 0);
}

struct JumpCase {
  const char* what;
  int current, count, pageRows;
  RowJump jump;
  int row;
};

// Page jumps move by pageRows and are clamped to 0..count-1. A pageRows of 0 still moves one row.
// An empty column gives row 0 even for the last-row jump.
TEST(MenuRowJumps, PagesAndEndsStopAtTheColumnsEnds) {
  const JumpCase cases[] = {
      {"page down", 5, 100, 11, RowJump::pageDown, 16},
      {"page down stops at the last row", 95, 100, 11, RowJump::pageDown, 99},
      {"page up", 30, 100, 11, RowJump::pageUp, 19},
      {"page up stops at row 0", 4, 100, 11, RowJump::pageUp, 0},
      {"home", 40000, 50000, 11, RowJump::first, 0},
      {"end", 0, 50000, 11, RowJump::last, 49999},
      {"a page is at least one row", 3, 10, 0, RowJump::pageDown, 4},
      {"empty column", 0, 0, 11, RowJump::last, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jumpedRow(c.current, c.count, c.pageRows, c.jump), c.row) << c.what;
}

}  // namespace
}  // namespace velmaro
