#pragma once

#include "velmaro/cipher.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// The cipher of the build's settings: what a context on them uses, and what
// fixtures encipher with to stand for values a player of this build stored.
inline const Cipher& buildCipher() {
  static const Cipher cipher(Settings::fromBuild());
  return cipher;
}

}  // namespace velmaro::test
