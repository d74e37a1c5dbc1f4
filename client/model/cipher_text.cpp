/*
 * Converts between QString and the shared cipher and MD5 routines through std::string, using UTF-8
 * both ways.
 */
#include "model/cipher_text.h"

#include "velmaro/cipher.h"
#include "velmaro/crypto.h"

namespace velmaro {

QString aesEncode(const Cipher& cipher, const QString& text) {
  return QString::fromStdString(cipher.encode(text.toStdString()));
}

QString aesDecode(const Cipher& cipher, const QString& base64) {
  return QString::fromStdString(cipher.decode(base64.toStdString()));
}

QString md5Encode(const QString& text) {
  return QString::fromStdString(crypto::md5Encode(text.toStdString()));
}

}  // namespace velmaro
