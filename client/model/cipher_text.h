#pragma once

#include <QString>

namespace velmaro {

class Cipher;

// Qt-facing forms of the shared cipher and digest; "" on every failure.
QString aesEncode(const Cipher& cipher, const QString& text);
QString aesDecode(const Cipher& cipher, const QString& base64);
QString md5Encode(const QString& text);

}  // namespace velmaro
