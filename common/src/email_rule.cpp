/*
 * Checks an email address by fixed character rules. The text splits at its first "@", so a second
 * "@" lands in the domain, where it fails. The part before must pass the local-part rule. In the
 * part after, the last dot-separated label must be letters only and each earlier label must pass
 * the inner-label rule.
 */
#include "velmaro/email_rule.h"

namespace velmaro {
namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLocalSeparator(char c) { return c == '-' || c == '|' || c == '.'; }

bool localPartOk(std::string_view s) {
  // The local part needs at least two characters with a letter or digit at each end, so "a" and
  // ".ab" are refused. Separators may not follow one another, so "a..b" fails while "a.b-c"
  // passes.
  if (s.size() < 2 || !isAlnum(s.front()) || !isAlnum(s.back())) return false;
  bool previousWasSeparator = false;
  for (char c : s) {
    if (isAlnum(c)) {
      previousWasSeparator = false;
    } else if (isLocalSeparator(c) && !previousWasSeparator) {
      previousWasSeparator = true;
    } else {
      return false;
    }
  }
  return true;
}

// A label before a ".": letters and digits with at most one "-" that has a
// letter or digit on each side.
bool innerLabelOk(std::string_view s) {
  if (s.empty() || !isAlnum(s.front()) || !isAlnum(s.back())) return false;
  int hyphens = 0;
  for (char c : s) {
    if (c == '-') {
      if (++hyphens > 1) return false;
    } else if (!isAlnum(c)) {
      return false;
    }
  }
  return true;
}

bool domainOk(std::string_view s) {
  const size_t lastDot = s.rfind('.');
  if (lastDot == std::string_view::npos) return false;
  const std::string_view top = s.substr(lastDot + 1);
  if (top.size() < 2) return false;
  for (char c : top) {
    if (!isLetter(c)) return false;
  }
  std::string_view rest = s.substr(0, lastDot);
  while (true) {
    const size_t dot = rest.find('.');
    // For "mail.ex-a.org" the top label "org" passes, then "mail" and "ex-a" are checked one at a
    // time; an empty label, as in "a..org", fails innerLabelOk.
    if (!innerLabelOk(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

}  // namespace

bool _verifyEmail(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  return localPartOk(text.substr(0, at)) && domainOk(text.substr(at + 1));
}

}  // namespace velmaro
