#pragma once

#include <string_view>

namespace velmaro {

// The account-name rule shared by the sign-up and reset screens and the server:
// a local part of letters, digits and single "-", "|" or "." separators (at least
// two characters, starting and ending with a letter or digit), one "@", then labels
// of letters and digits (each with at most one inner "-") each followed by ".", and
// a final label of at least two ASCII letters. Decided in one pass, so that no
// input can make it slow.
bool _verifyEmail(std::string_view text);

}  // namespace velmaro
