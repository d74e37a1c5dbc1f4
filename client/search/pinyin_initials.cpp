#include "search/pinyin_initials.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <array>
#include <cstdint>

namespace velmaro {

namespace {

// GB2312 files its first level by pinyin, so the code at which each initial's
// run begins gives every character's initial; the characters come from the
// system's own GB18030 decoder, which holds GB2312 whole. This is the whole
// table we carry, instead of thousands of generated entries.
struct Run {
  uint16_t firstCode;
  char initial;
};
constexpr Run kRuns[] = {
    {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
    {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
    {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
    {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'},
};
constexpr uint16_t kLastCode = 0xD7F9;  // the first level ends here, five cells short of its row

constexpr char32_t kFirstHan = 0x4E00;
constexpr char32_t kLastHan = 0x9FFF;

using Table = std::array<char, kLastHan - kFirstHan + 1>;

Table makeTable() {
  Table table{};
  QByteArray codes;
  QList<char> initials;
  size_t run = 0;
  for (int high = 0xB0; high <= 0xD7; ++high) {
    for (int low = 0xA1; low <= 0xFE; ++low) {
      const auto code = static_cast<uint16_t>(high << 8 | low);
      if (code > kLastCode) break;
      while (run + 1 < std::size(kRuns) && code >= kRuns[run + 1].firstCode) ++run;
      codes.append(static_cast<char>(high));
      codes.append(static_cast<char>(low));
      initials.append(kRuns[run].initial);
    }
  }
  QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
  if (!gb.isValid()) return table;
  const QString decoded = gb.decode(codes);
  if (gb.hasError() || decoded.size() != initials.size()) return table;
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const char32_t c = decoded.at(i).unicode();
    if (c >= kFirstHan && c <= kLastHan) table[c - kFirstHan] = initials.at(i);
  }
  return table;
}

}  // namespace

char pinyinInitial(char32_t character) {
  if (character < kFirstHan || character > kLastHan) return 0;
  static const Table table = makeTable();
  return table[character - kFirstHan];
}

}  // namespace velmaro
