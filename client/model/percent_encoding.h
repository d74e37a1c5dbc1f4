#pragma once

#include <string_view>

namespace velmaro {

// The bytes RFC 3986 leaves unescaped: A-Z a-z 0-9 - . _ ~
inline bool isUrlUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Appends value to out (a std::string or a QByteArray) with every byte but
// the unreserved ones written as %XX in upper-case hex. Header-only, so that
// the parser, which a Qt-free tool links, and the Qt side share one rule.
template <class Bytes>
void appendPercentEncodedTo(Bytes& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : value) {
    if (isUrlUnreserved(c)) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      const char escaped[] = {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
      out.append(escaped, 3);
    }
  }
}

}  // namespace velmaro
