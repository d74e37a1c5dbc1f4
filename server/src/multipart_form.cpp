#include "multipart_form.h"

#include <cctype>

namespace velmaro {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view skipSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

// `;\s*filename\*=\S+` at the start of `s`, consumed.
bool extendedFilename(std::string_view& s) {
  if (s.empty() || s.front() != ';') return false;
  std::string_view rest = skipSpace(s.substr(1));
  if (!startsWithNoCase(rest, "filename*=")) return false;
  rest.remove_prefix(10);
  size_t n = 0;
  while (n < rest.size() && !isSpace(rest[n])) ++n;
  if (n == 0) return false;
  s = rest.substr(n);
  return true;
}

// What may follow the name: `(;\s*filename="...")?(;\s*filename\*=\S+)?\s*`, to the end.
bool dispositionTail(std::string_view s) {
  if (!s.empty() && s.front() == ';') {
    std::string_view rest = skipSpace(s.substr(1));
    if (startsWithNoCase(rest, "filename=\"")) {
      rest.remove_prefix(10);
      // The filename ends at some later quote after which the rest fits.
      for (size_t q = rest.find('"'); q != std::string_view::npos; q = rest.find('"', q + 1)) {
        std::string_view after = rest.substr(q + 1);
        extendedFilename(after);
        if (skipSpace(after).empty()) return true;
      }
    }
  }
  extendedFilename(s);
  return skipSpace(s).empty();
}

// `Content-Disposition:\s*form-data;\s*name="NAME"` and its tail; the name's
// end is the first quote after which the rest of the line fits.
bool dispositionName(std::string_view line, std::string& name) {
  constexpr std::string_view kHeader = "content-disposition:";
  if (!startsWithNoCase(line, kHeader)) return false;
  std::string_view rest = skipSpace(line.substr(kHeader.size()));
  if (!startsWithNoCase(rest, "form-data;")) return false;
  rest = skipSpace(rest.substr(10));
  if (!startsWithNoCase(rest, "name=\"")) return false;
  rest.remove_prefix(6);
  for (size_t q = rest.find('"'); q != std::string_view::npos; q = rest.find('"', q + 1)) {
    if (dispositionTail(rest.substr(q + 1))) {
      name.assign(rest.substr(0, q));
      return true;
    }
  }
  return false;
}

// A part's header line as the library took one: Content-Type, whatever its
// value, or a Content-Disposition that names the field.
bool partHeader(std::string_view line, std::string& name) {
  return startsWithNoCase(line, "content-type:") || dispositionName(line, name);
}

// Longer than any field name or file name a client sends. The name's end is
// found by trying each later quote, which costs the square of the quotes on
// the line: the cap keeps a line of quotes from costing seconds.
constexpr size_t kMaxHeaderLine = 4096;

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  const size_t at = contentType.find("boundary=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view b = contentType.substr(at + 9);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  if (b.empty()) return std::nullopt;
  return std::string(b);
}

FormRead readMultipartForm(std::string_view body, std::string_view boundary, size_t maxFields,
                           Form& form) {
  const std::string first = "--" + std::string(boundary) + "\r\n";
  const std::string delimiter = "\r\n--" + std::string(boundary);
  // A preamble before the first boundary is skipped.
  const size_t start = body.find(first);
  if (start == std::string_view::npos) return FormRead::Malformed;
  body.remove_prefix(start + first.size());
  for (;;) {
    std::string name;  // a part without a disposition has an empty name
    for (;;) {
      const size_t eol = body.find("\r\n");
      if (eol == std::string_view::npos || eol > kMaxHeaderLine) return FormRead::Malformed;
      const std::string_view line = body.substr(0, eol);
      body.remove_prefix(eol + 2);
      if (line.empty()) break;
      if (!partHeader(line, name)) return FormRead::Malformed;
    }
    if (form.fields.size() >= maxFields) return FormRead::TooManyFields;
    const size_t end = body.find(delimiter);
    if (end == std::string_view::npos) return FormRead::Malformed;
    form.fields.emplace_back(std::move(name), std::string(body.substr(0, end)));
    body.remove_prefix(end + delimiter.size());
    if (body.substr(0, 2) == "\r\n") {
      body.remove_prefix(2);
      continue;
    }
    // The closing delimiter; what follows it is not read.
    return body.substr(0, 4) == "--\r\n" ? FormRead::Ok : FormRead::Malformed;
  }
}

}  // namespace velmaro
