#include "model/cipher_text.h"

#include "velmaro/crypto.h"

namespace velmaro {

QString aesEncode(const QString& text) {
  return QString::fromStdString(crypto::aesEncode(text.toStdString()));
}

QString aesDecode(const QString& base64) {
  return QString::fromStdString(crypto::aesDecode(base64.toStdString()));
}

QString md5Encode(const QString& text) {
  return QString::fromStdString(crypto::md5Encode(text.toStdString()));
}

}  // namespace velmaro
