#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace velmaro {

// The User-Agent every stream address is opened and checked with; some IPTV
// servers only answer players that look like Apple's media stack, and the
// playlist check must see what the player sees.
inline constexpr char kStreamUserAgent[] =
    "AppleCoreMedia/1.0.0.9A405 (iPad; U; CPU OS 5_0_1 like Mac OS X; zh_cn)";

// A stream address as playlists write it, "ADDRESS$Label|Name=Value&Name=Value":
// the part after the first "|" names request headers for that address only,
// each value percent-encoded. Other players read the same convention. TV-box
// lists name each address of a channel with a "$Label" after it; the label
// is the last "$" after the start of the path or query whose text holds no
// "/" (a "$" inside a path segment stays in the address).
struct StreamAddress {
  QString url;    // the address without its label and suffix
  QString label;  // trimmed; empty without one
  // In the order written; names as written, values decoded.
  QList<QPair<QByteArray, QByteArray>> headers;
  // False when a suffix was present but could not be read: a pair without
  // "=", a name that is not an HTTP token, a broken "%" escape, or a value
  // that decodes to a line break or NUL (it would smuggle a second header).
  // headers is then empty and url is still the address without the suffix.
  bool suffixReadable = true;
};

StreamAddress splitStreamAddress(const QString& address);

// True when url (an address without its "|" suffix) names a network stream
// scheme: http, https, udp, rtp, rtsp, rtmp, rtmps, mms, mmsh or srt, in any
// case. Anything else (a path, file://, av://, lavfi, a Windows share) opens
// something on this machine or sends its credentials elsewhere, and a shared
// playlist must not be able to do that.
bool isNetworkStreamAddress(QStringView url);

// Appends value with every byte other than A-Z a-z 0-9 - . _ ~ written as
// %XX (upper-case hex): the form the suffix expects, and one that keeps ","
// and "|" out of an address.
void appendPercentEncoded(QByteArray& out, QByteArrayView value);

}  // namespace velmaro
