/*
 * Checks how text is folded into search keys and pinyin initials, and how ChannelSearchIndex
 * matches them. The index is built by reset and then repeated addChannels steps, each limited by a
 * budget, until a step reports completion. Titles of the programme now and next are attached
 * afterwards per entry number. Hits are written as group.row: groups count from 1 and rows from 0,
 * while entry numbers count from 0 across all channels, so entry 1 of a single group "A" with
 * channels One and Two is "1.1", Two.
 */
#include <gtest/gtest.h>

#include "search/channel_search.h"
#include "search/pinyin_initials.h"

using namespace velmaro;

namespace {

// Every channel built here gets the group's name and a single URL, so the tests vary only the
// names.
ChannelList group(const QString& name, const QStringList& channels) {
  ChannelList list;
  list.name = name;
  for (const QString& channel : channels) list.channels.append({channel, name, {"http://x/"}});
  return list;
}

// Positions as "group.row" with a mark for programme matches, for short expectations.
QStringList found(const ChannelSearchIndex& index, const QString& text) {
  QStringList out;
  for (const SearchHit& hit : index.search(text)) {
    QString at = QStringLiteral("%1.%2").arg(hit.position.menuIndex).arg(hit.position.channelIndex);
    if (hit.kind == SearchHit::Kind::programmeNow) at += QStringLiteral(" now");
    if (hit.kind == SearchHit::Kind::programmeNext) at += QStringLiteral(" next");
    out << at;
  }
  return out;
}

// Keeps calling addChannels until it returns true. A small budget forces several steps, so a test
// can check that building in steps loses no channel.
ChannelSearchIndex indexOf(const QList<ChannelList>& groups, int budget = 1000) {
  ChannelSearchIndex index;
  index.reset(groups);
  while (!index.addChannels(groups, budget)) {
  }
  return index;
}

}  // namespace

// Case is lowered, accents are removed, runs of white space become one space and the ends are
// trimmed, while Chinese characters pass through unchanged.
TEST(SearchKey, FoldsCaseAccentsAndWhiteSpace) {
  struct Case {
    QString text, key;
  } cases[] = {
      {"CCTV-1 综合", "cctv-1 综合"},
      {"  Télé   Montréal\t HD ", "tele montreal hd"},
      {"ÅNGSTRÖM Ñandú", "angstrom nandu"},
      {"ＣＣＴＶ５", "cctv5"},  // full-width forms decompose to ASCII
      {"Ελληνικά", "ελληνικα"},
      {" \t\n ", ""},
  };
  // A table row of 0 or -1 is accepted only because it is skipped, so wait; let me write the
  // answer properly.
  for (const Case& c : cases) EXPECT_EQ(searchKey(c.text), c.key) << c.text.toStdString();
}

// The initials key keeps Latin letters and digits, drops spaces and '-', and gives the pinyin
// initial of each Chinese character, so "cctv-1 综合" becomes "cctv1zh". A name without any Chinese
// character has no initials key.
TEST(SearchKey, PinyinInitialsOfCommonCharacters) {
  struct Case {
    QString key, initials;
  } cases[] = {
      {"央视综合", "yszh"}, {"cctv-1 综合", "cctv1zh"},
      {"湖南卫视", "hnws"}, {"啊", "a"},  // the first character of the table
      {"座", "z"},                        // the last one
      {"亍", "#"},                        // a rarer character has no initial but keeps its place
      {"bbc one", ""},                    // no Chinese character: no initials key
  };
  for (const Case& c : cases) EXPECT_EQ(initialsKey(c.key), c.initials) << c.key.toStdString();
  EXPECT_EQ(pinyinInitial(U'北'), 'b');
  // Characters outside the pinyin table give 0 rather than a letter.
  EXPECT_EQ(pinyinInitial(U'a'), 0);
}

TEST(ChannelSearch, MatchingRulesTable) {
  const QList<ChannelList> groups{
      group("News", {"BBC One", "Télé Montréal", "CCTV-1 综合", "Sky  News"}),
      group("Empty", {}),
      group("China", {"央视综合", "湖南卫视", "CCTV-13 新闻", "凤凰中文"}),
  };
  // A budget of 3 builds these eight channels and one empty group over several addChannels steps.
  ChannelSearchIndex index = indexOf(groups, 3);
  // entryOf turns a group and row into an entry number; the two titles that follow are the
  // programme now and the programme next, and an empty title adds nothing.
  index.addProgrammes(index.entryOf({1, 0}), "Evening News", "Gardeners' World");
  index.addProgrammes(index.entryOf({3, 3}), "", "Montréal ce soir");
  index.addProgrammes(index.entryOf({3, 1}), "快乐大本营", "");
  index.addProgrammes(index.entryOf({1, 3}), "Weather", "News at Ten");
  struct Case {
    const char* what;
    QString text;
    QStringList hits;
  } cases[] = {
      {"case", "bbc", {"1.0"}},
      {"accents both ways", "MONTREAL", {"1.1", "3.3 next"}},
      {"accent typed", "montréal", {"1.1", "3.3 next"}},
      {"white space", "  sky news ", {"1.3"}},
      {"Latin letters of a Chinese name", "cctv", {"1.2", "3.2"}},
      {"pinyin initials", "yszh", {"3.0"}},
      {"pinyin initials after Latin", "cctv1zh", {"1.2"}},
      {"initials inside a name", "zh", {"1.2", "3.0"}},
      {"characters", "卫视", {"3.1"}},
      {"programme now", "evening", {"1.0 now"}},
      {"programme in Chinese", "大本营", {"3.1 now"}},
      {"names first, then programmes, each in order; a channel once", "news", {"1.3", "1.0 now"}},
      {"programme next", "gardeners", {"1.0 next"}},
      {"nothing", "xyz", {}},
      {"only white space", "   ", {}},
  };
  // The "news" row shows that name matches come before programme matches, and that Sky News, whose
  // programme next also matches, is listed only once.
  for (const Case& c : cases) EXPECT_EQ(found(index, c.text), c.hits) << c.what;
  // The title stored as next is returned unfolded, accent included.
  EXPECT_EQ(index.programmeTitle(index.entryOf({3, 3}), SearchHit::Kind::programmeNext),
            "Montréal ce soir");
}

TEST(ChannelSearch, ProgrammesClearWithoutTouchingNames) {
  const QList<ChannelList> groups{group("A", {"One", "Two"})};
  ChannelSearchIndex index = indexOf(groups);
  index.addProgrammes(1, "Film", "");
  EXPECT_EQ(found(index, "film"), QStringList{"1.1 now"});
  // Clearing removes programme titles only; names still match, as the "two" search shows.
  index.clearProgrammes();
  EXPECT_EQ(found(index, "film"), QStringList{});
  EXPECT_EQ(found(index, "two"), QStringList{"1.1"});
  // A group beyond the last, or a row beyond the last in its group, gives -1.
  EXPECT_EQ(index.entryOf({2, 0}), -1);
  EXPECT_EQ(index.entryOf({1, 2}), -1);
}
