#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmaro {

class Cipher;

// The playlist text again without the addresses isDead names, in the text's
// own form: line by line, each entry is read by the player's parser alone
// and kept as written, dropped when none of its addresses is left, or (a
// text line with "#"-joined addresses) written with the remaining ones. So
// everything else (headings, option lines, comments, line ends) stays as it
// was, and the result reads back with the same groups less the dead.
// An enciphered text is deciphered with cipher, rewritten inside and
// enciphered again.
std::string withoutDeadAddresses(std::string_view text, const Cipher& cipher,
                                 const std::function<bool(const std::string&)>& isDead);

}  // namespace velmaro
