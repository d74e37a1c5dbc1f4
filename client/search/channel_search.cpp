/*
 * Normalises text into search keys and indexes a playlist's channels so that a query is a
 * substring scan. appendSearchKey gives the key form; initialsKey derives pinyin initials from a
 * key. ChannelSearchIndex::reset clears all state, addChannels then fills the name and initials
 * buffers in budgeted steps, and addProgrammes adds now/next titles. search scans all four Keys
 * buffers and keeps the best kind per entry.
 */
#include "search/channel_search.h"

#include <algorithm>

#include "search/pinyin_initials.h"

namespace velmaro {

namespace {

// Ends each key in a Keys buffer. appendSearchKey treats it as white space, so no key ever holds
// it.
constexpr QChar kKeyEnd = u'\n';

bool isMark(QChar c) {
  const auto category = c.category();
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

bool isAscii(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

void appendSearchKey(QStringView text, QString& out) {
  const qsizetype begin = out.size();
  bool space = false;
  // White space only sets a flag. A single space is written before the next other character, and
  // only if something was already written since begin, so "  BBC  One " gives "bbc one".
  auto put = [&](QChar c) {
    if (c.isSpace() || c == kKeyEnd) {
      space = out.size() > begin;
      return;
    }
    if (space) out.append(u' ');
    space = false;
    out.append(c);
  };
  // Most names are plain ASCII: no decomposition to pay for.
  if (isAscii(text)) {
    for (QChar c : text) put(c.toLower());
    return;
  }
  // Compatibility decomposition splits an accented letter into its base and a combining mark, and
  // the loop drops the mark: "É" becomes "e".
  const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
  for (QChar c : decomposed) {
    if (!isMark(c)) put(c.toCaseFolded());
  }
}

QString searchKey(QStringView text) {
  QString key;
  key.reserve(text.size());
  appendSearchKey(text, key);
  return key;
}

QString initialsKey(QStringView key) {
  QString initials;
  bool han = false;
  for (QChar c : key) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
      initials.append(c);
    } else if (u >= 0x3400 && u <= 0x9FFF) {
      han = true;
      // A character outside the table still holds its place, so that the
      // initials on either side of it never read as neighbours.
      const char initial = pinyinInitial(u);
      initials.append(initial ? QChar(initial) : QChar(u'#'));
    }
  }
  return han ? initials : QString();
}

void ChannelSearchIndex::Keys::clear() {
  text.clear();
  starts.clear();
  owner.clear();
  // starts keeps one more element than owner: key i spans starts[i] up to starts[i+1], its end
  // mark included.
  starts.push_back(0);
}

void ChannelSearchIndex::Keys::add(int entry, QStringView key) {
  text.append(key);
  text.append(kKeyEnd);
  starts.push_back(static_cast<int>(text.size()));
  owner.push_back(entry);
}

template <typename Hit>
void ChannelSearchIndex::Keys::scan(QStringView needle, Hit hit) const {
  // One pass over all keys at once; the needle never holds the key end, so a
  // match never runs from one key into the next.
  const QStringView all(text);
  qsizetype from = 0;
  while ((from = all.indexOf(needle, from)) >= 0) {
    // upper_bound finds the first start past the match, so the slot before it is the key that
    // holds the match. Example: text "bbc one\nbbc two\n" with starts {0, 8, 16}; a match at 8
    // gives upper_bound at 16, so slot 1. Resuming at the next key's start reports each key at
    // most once per scan.
    const auto slot =
        std::upper_bound(starts.begin(), starts.end(), int(from)) - starts.begin() - 1;
    hit(owner[size_t(slot)]);
    from = starts[size_t(slot) + 1];
  }
}

void ChannelSearchIndex::reset(const QList<ChannelList>& groups) {
  positions_.clear();
  groupStarts_.clear();
  nextGroup_ = 0;
  // With no groups there is nothing to add; marking the index complete keeps addChannels from
  // reading groups[0].
  complete_ = groups.isEmpty();
  names_.clear();
  initials_.clear();
  clearProgrammes();
  qsizetype total = 0;
  for (const ChannelList& group : groups) total += group.channels.size();
  positions_.reserve(size_t(total));
  names_.starts.reserve(size_t(total) + 1);
  names_.owner.reserve(size_t(total));
  names_.text.reserve(total * 16);
}

bool ChannelSearchIndex::addChannels(const QList<ChannelList>& groups, int budget) {
  QString key;
  while (!complete_ && budget > 0) {
    const auto& channels = groups[nextGroup_].channels;
    const int group = nextGroup_;
    if (groupStarts_.size() <= size_t(group)) groupStarts_.push_back(size());
    const int from = size() - groupStarts_[size_t(group)];
    // Example: a budget of 100 over groups of 60 and 80 takes the first group whole, leaving 40.
    // It then takes rows 0 to 39 of the second and returns false, and the next call resumes at row
    // 40. An empty group costs nothing and is passed over.
    const int to = static_cast<int>(std::min<qsizetype>(channels.size(), qsizetype(from) + budget));
    for (int row = from; row < to; ++row) {
      const int entry = size();
      positions_.push_back({group + 1, row});
      key.clear();
      appendSearchKey(channels[row].name.value_or(QString()), key);
      names_.add(entry, key);
      if (!isAscii(key)) {
        const QString initials = initialsKey(key);
        if (!initials.isEmpty()) initials_.add(entry, initials);
      }
    }
    budget -= to - from;
    if (to == channels.size() && ++nextGroup_ == groups.size()) complete_ = true;
  }
  return complete_;
}

int ChannelSearchIndex::entryOf(ChannelPosition position) const {
  const int group = position.menuIndex - 1;
  if (group < 0 || size_t(group) >= groupStarts_.size()) return -1;
  const int entry = groupStarts_[size_t(group)] + position.channelIndex;
  // The position check turns away a channelIndex past the end of its group, which would otherwise
  // land on an entry of the next group.
  if (entry >= size() || !(positions_[size_t(entry)] == position)) return -1;
  return entry;
}

void ChannelSearchIndex::clearProgrammes() {
  now_.clear();
  next_.clear();
  nowTitles_.clear();
  nextTitles_.clear();
  titleSlot_.clear();
}

void ChannelSearchIndex::addProgrammes(int entry, const QString& now, const QString& next) {
  if ((now.isEmpty() && next.isEmpty()) || entry < 0 || entry >= size()) return;
  // titleSlot_ is sized on the first title after a clear, to the entries indexed at that moment.
  if (titleSlot_.empty()) titleSlot_.assign(positions_.size(), -1);
  titleSlot_[size_t(entry)] = static_cast<int>(nowTitles_.size());
  if (!now.isEmpty()) now_.add(entry, searchKey(now));
  if (!next.isEmpty()) next_.add(entry, searchKey(next));
  // Both lists grow together, empty titles included, so one slot indexes both.
  nowTitles_.append(now);
  nextTitles_.append(next);
}

QString ChannelSearchIndex::programmeTitle(int entry, SearchHit::Kind kind) const {
  if (entry < 0 || size_t(entry) >= titleSlot_.size() || titleSlot_[size_t(entry)] < 0) return {};
  const int slot = titleSlot_[size_t(entry)];
  return kind == SearchHit::Kind::programmeNext ? nextTitles_.at(slot) : nowTitles_.at(slot);
}

std::vector<SearchHit> ChannelSearchIndex::search(QStringView text) const {
  const QString needle = searchKey(text);
  std::vector<SearchHit> hits;
  if (needle.isEmpty() || positions_.empty()) return hits;
  // By entry: 0 no match, else the best kind + 1. Walking it in order keeps
  // the playlist's order whatever order the buffers found them in.
  std::vector<uint8_t> found(positions_.size(), 0);
  auto mark = [&found](SearchHit::Kind kind) {
    return [&found, kind](int entry) {
      uint8_t& best = found[size_t(entry)];
      // The kinds run name, programmeNow, programmeNext, so the lower value wins. A channel
      // matched by both its name and its now title is stored as 1 and listed as a name hit.
      if (best == 0 || best > uint8_t(kind) + 1) best = uint8_t(kind) + 1;
    };
  };
  names_.scan(needle, mark(SearchHit::Kind::name));
  // Initials keys hold only letters, digits and '#', so a needle with any other character could
  // never match them.
  const bool lettersOnly = std::all_of(needle.begin(), needle.end(), [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
  });
  if (lettersOnly) initials_.scan(needle, mark(SearchHit::Kind::name));
  now_.scan(needle, mark(SearchHit::Kind::programmeNow));
  next_.scan(needle, mark(SearchHit::Kind::programmeNext));
  // Pass 0 lists name hits (found 1) and pass 1 the programme hits, each in entry order.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t entry = 0; entry < found.size(); ++entry) {
      if (found[entry] == 0 || (found[entry] == 1) != (pass == 0)) continue;
      hits.push_back({positions_[entry], SearchHit::Kind(found[entry] - 1)});
    }
  }
  return hits;
}

}  // namespace velmaro
