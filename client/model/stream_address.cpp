#include "model/stream_address.h"

#include <string_view>

#include "model/percent_encoding.h"

namespace velmaro {
namespace {

// The characters RFC 9110 allows in a header name.
bool isTokenChar(char c) {
  return isUrlUnreserved(c) || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' ||
         c == '\'' || c == '*' || c == '+' || c == '^' || c == '`' || c == '|';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Raw characters are taken as they stand: lists often write a user agent
// with its spaces and slashes unencoded. "+" stays "+", as user agents use it.
bool percentDecode(QByteArrayView in, QByteArray& out) {
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      const int high = hexValue(in[i + 1]);
      const int low = hexValue(in[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\r' || c == '\n' || c == '\0') return false;
    out.append(c);
  }
  return true;
}

bool readSuffix(const QByteArray& suffix, QList<QPair<QByteArray, QByteArray>>& headers) {
  for (const QByteArray& pair : suffix.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype equals = pair.indexOf('=');
    if (equals <= 0) return false;
    const QByteArray name = pair.first(equals);
    for (char c : name) {
      if (!isTokenChar(c)) return false;
    }
    QByteArray value;
    if (!percentDecode(pair.sliced(equals + 1), value)) return false;
    headers.append({name, value});
  }
  return true;
}

// Cuts a "$Label" off url. Without a scheme's "//" there is no path to
// follow, and the label never holds a "/", so a "$" in the middle of a path
// stays where it is.
void cutLabel(StreamAddress& address) {
  const QString& url = address.url;
  const qsizetype dollar = url.lastIndexOf(u'$');
  if (dollar < 0) return;
  const qsizetype scheme = url.indexOf(QLatin1StringView("://"));
  if (scheme < 0) return;
  const qsizetype authority = scheme + 3;
  qsizetype path = authority;
  while (path < url.size() && url[path] != u'/' && url[path] != u'?') ++path;
  if (dollar < path || url.indexOf(u'/', dollar) >= 0) return;
  address.label = url.sliced(dollar + 1).trimmed();
  address.url.truncate(dollar);
}

}  // namespace

StreamAddress splitStreamAddress(const QString& address) {
  StreamAddress result;
  const qsizetype bar = address.indexOf(u'|');
  result.url = bar < 0 ? address : address.left(bar);
  cutLabel(result);
  if (bar < 0) return result;
  if (!readSuffix(address.sliced(bar + 1).toUtf8(), result.headers)) {
    result.headers.clear();
    result.suffixReadable = false;
  }
  return result;
}

bool isNetworkStreamAddress(QStringView url) {
  static constexpr QLatin1StringView kSchemes[] = {
      QLatin1StringView("http"),  QLatin1StringView("https"), QLatin1StringView("udp"),
      QLatin1StringView("rtp"),   QLatin1StringView("rtsp"),  QLatin1StringView("rtmp"),
      QLatin1StringView("rtmps"), QLatin1StringView("mms"),   QLatin1StringView("mmsh"),
      QLatin1StringView("srt")};
  const qsizetype colon = url.indexOf(u':');
  if (colon <= 0 || !url.sliced(colon + 1).startsWith(u"//")) return false;
  const QStringView scheme = url.first(colon);
  for (QLatin1StringView known : kSchemes) {
    if (scheme.compare(known, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void appendPercentEncoded(QByteArray& out, QByteArrayView value) {
  appendPercentEncodedTo(out, std::string_view(value.data(), static_cast<size_t>(value.size())));
}

}  // namespace velmaro
