/*
 * Known-answer tests for the velmaro crypto helpers: AES-128-CBC text encoding to Base64 and back,
 * MD5 (one-shot and streamed), HMAC-SHA1, strict Base64 and UTF-8 validation. The AES tests pin
 * aesEncode/aesDecode to fixed outputs and show that every decode failure yields an empty string
 * rather than an error. They also check that a Cipher built from Settings produces the same output
 * as the free functions given the same key and IV.
 */
#include "velmaro/crypto.h"

#include <gtest/gtest.h>

#include <optional>

#include "velmaro/cipher.h"
#include "velmaro/settings.h"

namespace velmaro::crypto {
namespace {

// Both are 16 bytes, the key and IV size AES-128-CBC takes; a key of another size makes aesEncode
// return empty text.
constexpr std::string_view kKey = "0123456789abcdef";
constexpr std::string_view kIv = "fedcba9876543210";

// Expected values come from `openssl enc -aes-128-cbc -K <hex key> -iv <hex iv> -base64 -A`
// and `openssl dgst`, never from this code.
TEST(Aes, KnownAnswers) {
  struct Case {
    std::string_view plain;
    std::string_view base64;
  };
  // Padding always adds bytes: the empty text still gives one 16-byte block (24 Base64
  // characters), and the 16-byte text gives two blocks (44 characters). The Chinese entry checks
  // multi-byte UTF-8.
  const Case cases[] = {
      {"hello", "e+3OsGVfOJQQaXifNkYgkQ=="},
      {"", "PEks7dlUzDg/PT7pPnKEhA=="},
      {"exactly16bytes!!", "eD+GI9OPnwB1+CipzeUeEmYJB7L1Mbt/cYbfB2FEu9k="},
      {"你好，世界 Velmaro", "bYyVR2WHQBSYRcF8eyBAB77+TuNK1NPnonofNaS1xvw="},
      {"velmaro12345671700000000", "6WEJj7TseQFRQLnT0opa0WG4SISgfPyjQOELOxJD3AY="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aesEncode(c.plain, kKey, kIv), c.base64) << c.plain;
    EXPECT_EQ(aesDecode(c.base64, kKey, kIv), c.plain) << c.base64;
  }
}

TEST(Aes, DecodeFailuresGiveEmptyText) {
  const std::string good = aesEncode("a somewhat longer text to span blocks", kKey, kIv);
  std::string flipped = good;
  // Toggling between 'A' and 'B' always changes the character. A character this close to the end
  // lies in the final cipher block, so the bad padding is what rejects it.
  flipped[good.size() - 6] = flipped[good.size() - 6] == 'A' ? 'B' : 'A';  // last block: padding
  const std::string_view bad[] = {
      "not base64 at all!",
      "e+3OsGVfOJQQaXifNkYgkQ",                           // missing padding
      "e+3OsGVfOJQQaXif",                                 // 12 bytes, not a whole block
      "e+3O sGVfOJQQaXifNkYgkQ==",                        // white space
      "=e+3OsGVfOJQQaXifNkYgkQ=",                         // padding in front
      std::string_view(good).substr(0, good.size() - 4),  // truncated
      flipped,
  };
  for (std::string_view text : bad) {
    EXPECT_EQ(aesDecode(text, kKey, kIv), "") << text;
  }
  // Right shapes, wrong key: padding check fails.
  EXPECT_EQ(aesDecode("e+3OsGVfOJQQaXifNkYgkQ==", "0123456789abcdeX", kIv), "");
  // Key or IV of the wrong size never reaches OpenSSL.
  EXPECT_EQ(aesEncode("hello", "short", kIv), "");
}

TEST(Aes, RefusesInvalidUtf8BothWays) {
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
  const std::string invalid = "ok\xC3\x28";  // broken two-byte sequence
  EXPECT_EQ(aesEncode(invalid, kKey, kIv), "");
  // aesCbcEncrypt does no UTF-8 check, so it can produce a real ciphertext of invalid text. This
  // proves that aesDecode also validates what it decrypts.
  const std::string cipher = base64Encode(aesCbcEncrypt(invalid, kKey, kIv));
  // Without this check an empty ciphertext would make the next expectation pass trivially.
  ASSERT_FALSE(cipher.empty());
  EXPECT_EQ(aesDecode(cipher, kKey, kIv), "");
}

TEST(Aes, CipherUsesItsSettingsKeyAndRoundTripsLargeText) {
  Settings settings = Settings::fromBuild();
  settings.cipherKey = kKey;
  settings.cipherIv = kIv;
  const Cipher cipher(settings);
  EXPECT_EQ(cipher.encode("hello"), aesEncode("hello", kKey, kIv));
  std::string big;
  // 200000 lines make several megabytes of mixed UTF-8, spanning a very large number of blocks.
  for (int i = 0; i < 200000; ++i) big += "频道" + std::to_string(i) + ",http://x/\n";
  EXPECT_EQ(cipher.decode(cipher.encode(big)), big);
  std::string raw;
  // decrypt works on raw bytes, so the Base64 layer is peeled off by hand here.
  ASSERT_TRUE(base64Decode(cipher.encode("hello"), raw));
  std::string plain;
  EXPECT_TRUE(cipher.decrypt(raw, plain));
  EXPECT_EQ(plain, "hello");
  // The expectation holds only while the build's key differs from kKey.
  const Cipher build(Settings::fromBuild());
  EXPECT_EQ(build.decode(cipher.encode("hello")), "");
}

TEST(Digest, Md5Rfc1321) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(md5Encode(text), hex) << text;
  // Feeding the text in two pieces must give the same digest as the one-shot entry above.
  Md5Stream stream;
  stream.update("message ");
  stream.update("digest");
  EXPECT_EQ(stream.finishHex(), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Digest, HmacSha1AndBase64) {
  EXPECT_EQ(base64Encode(hmacSha1("key", "The quick brown fox jumps over the lazy dog")),
            "3nybhbi3iqa8ino29wqQcBydtNk=");
  std::string out;
  // Lengths 0 to 6 cover all three remainders of length modulo 3, and so every padding form.
  for (std::string_view s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    ASSERT_TRUE(base64Decode(base64Encode(s), out));
    EXPECT_EQ(out, s);
  }
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
}

TEST(Digest, Base64DecodeTakesPaddingOnlyAtTheEnd) {
  // Rejected cases include wrong lengths, padding before data, line breaks, the URL-safe
  // characters '-' and '_', non-ASCII and NUL bytes.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm8=", "fo"},
      {"Zm9=", "fo"},  // leftover bits of the last character are dropped
      {"Zg==", "f"},
      {"Zm9vYg==", "foob"},
      {"", ""},
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zm=v", std::nullopt},
      {"Zg==Zm9v", std::nullopt},
      {"Zm9v\nYmFy", std::nullopt},
      {"Zm9-", std::nullopt},
      {"Zm9_", std::nullopt},
      {"Zm9\xC3", std::nullopt},
      {std::string_view("Zm\0v", 4), std::nullopt},
  };
  // A reused output buffer holds exactly the decoded bytes afterwards.
  std::string out = "longer text that was there before";
  for (const auto& [text, decoded] : cases) {
    EXPECT_EQ(base64Decode(text, out), decoded.has_value()) << text;
    // On failure the buffer is expected to end up empty, not to keep its earlier contents.
    EXPECT_EQ(out, decoded.value_or("")) << text;
  }
}

TEST(Utf8, Validation) {
  const std::pair<std::string_view, bool> cases[] = {
      {"plain ascii", true}, {"中文", true},          {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},   {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xE4\xB8", false},   {"\x80", false},         {"abcdefgh\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid) << text;
}

}  // namespace
}  // namespace velmaro::crypto
