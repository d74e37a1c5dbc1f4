#include <gtest/gtest.h>

#include "velmaro/cipher.h"
#include "velmaro/crypto.h"
#include "velmaro/request_sign.h"
#include "velmaro/upload_policy.h"

namespace velmaro {
namespace {

constexpr std::string_view kKey = "vLm4r0DevKey2026";
constexpr std::string_view kIv = "vLm4r0DevIv00001";

TEST(RequestSign, TimestampIsTheSecondsPartOfTheMillisecondClock) {
  EXPECT_EQ(signing::timestampText(1700000000999), "1700000000");
  EXPECT_EQ(signing::timestampText(1000000000000), "1000000000");
  EXPECT_EQ(signing::currentTimestamp().size(), 10u);
}

TEST(RequestSign, KnownAnswerAndCheck) {
  // From `printf velmaroabc1700000000 | openssl enc -aes-128-cbc -K .. -iv .. -base64 -A`.
  const std::string sig = signing::sign("abc", "1700000000", "velmaro", kKey, kIv);
  EXPECT_EQ(sig, "X+ZHhwQ4oCadEBjlR64tkmT9toEA8mPihPtrwlPGV3c=");
  // The player signs with the cipher of its settings: the same signature.
  EXPECT_EQ(
      signing::sign("abc", "1700000000", "velmaro", Cipher(std::string(kKey), std::string(kIv))),
      sig);
  EXPECT_TRUE(signing::signatureMatches(sig, "abc", "1700000000", "velmaro", kKey, kIv));
  struct Case {
    std::string_view uid, timestamp, salt;
  };
  const Case mismatches[] = {{"abd", "1700000000", "velmaro"},
                             {"abc", "1700000001", "velmaro"},
                             {"abc", "1700000000", "velmarx"}};
  // Plain concatenation cannot tell "ab" + "c1700000000" from "abc" + "1700000000";
  // the server therefore insists on a 10-digit timestamp before it compares.
  for (const Case& c : mismatches) {
    EXPECT_FALSE(signing::signatureMatches(sig, c.uid, c.timestamp, c.salt, kKey, kIv))
        << c.uid << "|" << c.timestamp;
  }
  EXPECT_FALSE(signing::signatureMatches("", "", "", "", kKey, kIv));
  EXPECT_FALSE(signing::signatureMatches("not base64", "abc", "1700000000", "velmaro", kKey, kIv));
}

TEST(UploadPolicy, PolicyAndSignatureMatchOpenssl) {
  // From `base64 -w0` of the policy text and
  // `openssl dgst -sha1 -hmac testSecret123 -binary | base64` of that Base64 text.
  EXPECT_EQ(upload::policyBase64(),
            "eyJleHBpcmF0aW9uIjogIjIwNjktMDUtMjJUMDM6MTU6MDAuMDAwWiIsImNvbmRpdGlvbnMiOiBbWyJjb25"
            "0ZW50LWxlbmd0aC1yYW5nZSIsIDAsIDEwNDg1NzYwMDBdXX0=");
  EXPECT_EQ(upload::signature("testSecret123", upload::policyBase64()),
            "7XrsjucsY9y5JPquxqu+HNEv5Rk=");
  EXPECT_NE(upload::signature("testSecret124", upload::policyBase64()),
            "7XrsjucsY9y5JPquxqu+HNEv5Rk=");
}

}  // namespace
}  // namespace velmaro
