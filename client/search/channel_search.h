#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "model/channel.h"
#include "model/channel_position.h"

namespace velmaro {

// Text as the search compares it: decomposed with accents dropped, case
// folded, every run of white space one space, none at either end.
QString searchKey(QStringView text);
void appendSearchKey(QStringView text, QString& out);

// For a search key holding Chinese characters: its letters and digits with
// each common character replaced by its pinyin initial, other signs left out
// ("cctv-1 综合" gives "cctv1zh"); empty for a key without Chinese characters.
QString initialsKey(QStringView key);

struct SearchHit {
  enum class Kind : uint8_t { name, programmeNow, programmeNext };
  ChannelPosition position;  // as the menu counts it: groups from 1
  Kind kind = Kind::name;
};

// Every channel of one playlist, with its keys worked out once, so that a
// query is a scan of a few flat buffers: 100,000 channels and their now/next
// take a few milliseconds, not one allocation per channel.
class ChannelSearchIndex {
 public:
  // Starts over on a playlist; its channels are then taken in by addChannels.
  void reset(const QList<ChannelList>& groups);
  // Takes in up to budget more channels of the playlist given to reset, in
  // its order; true once every channel is in. Spread over turns of the event
  // loop, a large playlist never holds the window up.
  bool addChannels(const QList<ChannelList>& groups, int budget);
  bool complete() const { return complete_; }
  int size() const { return static_cast<int>(positions_.size()); }
  ChannelPosition position(int entry) const { return positions_[size_t(entry)]; }
  int entryOf(ChannelPosition position) const;

  // The programme now on and the next one of channel entry (either may be
  // empty); titles are given at most once per channel between clears.
  void clearProgrammes();
  void addProgrammes(int entry, const QString& now, const QString& next);
  QString programmeTitle(int entry, SearchHit::Kind kind) const;

  // Channels whose name (or its pinyin initials) holds text, in the
  // playlist's order, then those whose programme now or next holds it; each
  // channel once. Empty for a text that is only white space.
  std::vector<SearchHit> search(QStringView text) const;

 private:
  struct Keys {
    QString text;             // keys, each ended by '\n'
    std::vector<int> starts;  // where each key begins, and the end of the last
    std::vector<int> owner;   // the entry of each key
    void clear();
    void add(int entry, QStringView key);
    template <typename Hit>
    void scan(QStringView needle, Hit hit) const;
  };

  std::vector<ChannelPosition> positions_;
  std::vector<int> groupStarts_;  // the first entry of each group
  int nextGroup_ = 0;
  bool complete_ = false;
  Keys names_;
  Keys initials_;
  Keys now_;
  Keys next_;
  QList<QString> nowTitles_;
  QList<QString> nextTitles_;
  std::vector<int> titleSlot_;  // by entry: its place in the two lists, or -1
};

}  // namespace velmaro
