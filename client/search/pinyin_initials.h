#pragma once

#include <QChar>

namespace velmaro {

// The first letter ('a'..'z') of the pinyin of a common Chinese character,
// or 0 for any other character. Covers the 3,755 characters of GB2312's
// first level, the ones nearly every channel name is written with; a
// character read more than one way takes the reading that table files it
// under.
char pinyinInitial(char32_t character);

}  // namespace velmaro
