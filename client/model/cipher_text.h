#pragma once

#include <QString>

namespace velmaro {

// Qt-facing forms of the shared cipher and digest; "" on every failure.
QString aesEncode(const QString& text);
QString aesDecode(const QString& base64);
QString md5Encode(const QString& text);

}  // namespace velmaro
