#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velmaro/cipher.h"

// The signature every server call carries: aesEncode(clientSalt + uid + timestamp).
// The cipher key ships inside every client, so a valid signature only shows that
// the caller speaks the protocol; it proves nothing about who is calling.
namespace velmaro::signing {

// The first 10 characters of the decimal millisecond clock: whole seconds.
std::string timestampText(int64_t millisecondsSinceEpoch);
std::string currentTimestamp();

std::string sign(std::string_view uid, std::string_view timestamp, std::string_view clientSalt,
                 std::string_view key, std::string_view iv);
std::string sign(std::string_view uid, std::string_view timestamp, std::string_view clientSalt,
                 const Cipher& cipher);

// True when `signature` deciphers to exactly clientSalt + uid + timestamp.
bool signatureMatches(std::string_view signature, std::string_view uid, std::string_view timestamp,
                      std::string_view clientSalt, std::string_view key, std::string_view iv);

}  // namespace velmaro::signing
