// Reading a playlist's bytes as UTF-8 needs Qt's decoders; kept apart from
// the parser, which the command-line tool runs without loading Qt.
#include <QString>
#include <QStringDecoder>

#include "model/playlist_parser.h"
#include "velmaro/crypto.h"

namespace velmaro {

bool normaliseUtf8(std::string_view text, std::string& out) {
  if (crypto::isValidUtf8(text)) return false;
  // Chinese text lists are often saved in GBK or GB2312, which GB18030
  // contains. Read as UTF-8 their names would all become U+FFFD and names
  // of equal length would merge into one channel.
  if (decodeGb18030(text, out)) return true;
  out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  return true;
}

bool decodeGb18030(std::string_view text, std::string& out) {
  QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
  if (!gb18030.isValid()) return false;
  const QString decoded =
      gb18030.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (gb18030.hasError()) return false;
  out = decoded.toStdString();
  return true;
}

}  // namespace velmaro
