/*
 * Checks how GuideMatchIndex maps a playlist entry to a guide channel. add() registers a channel
 * number with its guide id and display names, and match() takes the entry's tvg-id, tvg-name and
 * own name and returns that number or nothing. The table sets the order of trial (id first, then
 * tvg-name, then the entry's own name) and how each key is normalised before it is compared.
 */
#include "guide/guide_match.h"

#include <gtest/gtest.h>

namespace velmaro {
namespace {

TEST(GuideMatch, TableOfPlaylistChannels) {
  GuideMatchIndex index;
  index.add(1, "cctv1.cn", {"CCTV-1", "CCTV 1 综合"});
  index.add(2, "bbc.one.uk", {"BBC One", "BBC 1"});
  index.add(3, "bbc.one.hd", {"BBC One"});  // the name was claimed by 2 first
  index.add(4, "Das.Erste.de", {"Das  Erste"});
  // The padded id is found again by a plain "sky.sports.uk", so ids are trimmed and compared
  // without case when they are added, not only when they are matched.
  index.add(5, " \tSky.Sports.UK ", {"Sky Sports Main Event"});
  struct Case {
    const char* what;
    QString tvgId, tvgName, name;
    std::optional<qint64> channel;
  };
  // An unknown tvg-id falls through to the names, but a value given as tvg-id is never tried as a
  // name. Underscores count as spaces only in tvg-name, so the same text fails as the entry's own
  // name.
  const Case cases[] = {
      {"id", "bbc.one.hd", "", "whatever", 3},
      {"id before names", "bbc.one.hd", "CCTV-1", "CCTV-1", 3},
      {"id without regard to case", "BBC.ONE.HD", "", "", 3},
      {"id trimmed in the playlist", "  bbc.one.hd\t", "", "", 3},
      {"id trimmed in the guide", "sky.sports.uk", "", "", 5},
      {"id is not a name", "BBC One", "", "", std::nullopt},
      {"unknown id falls back to tvg-name", "nope", "BBC 1", "x", 2},
      {"tvg-name before own name", "", "CCTV-1", "BBC One", 1},
      {"own name", "", "", "BBC One", 2},
      {"case", "", "", "bbc one", 2},
      {"runs of white space and ends", "", "", "  das \t erste ", 4},
      {"other script", "", "cctv 1 综合", "", 1},
      {"underscore is a space in tvg-name", "", "Sky_Sports__Main_event", "", 5},
      {"underscore stays in the own name", "", "", "Sky_Sports_Main_Event", std::nullopt},
      {"no match", "", "BBC Two", "BBC Two", std::nullopt},
      {"nothing given", "", "", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(index.match(c.tvgId, c.tvgName, c.name), c.channel) << c.what;
}

}  // namespace
}  // namespace velmaro
