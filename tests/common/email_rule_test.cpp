#include "velmaro/email_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>

namespace velmaro {
namespace {

// The pattern the sign-up and reset screens were designed around; std::regex
// backtracks on it, so it only serves as the reference on short texts.
const std::regex& referencePattern() {
  static const std::regex re(
      R"(^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}$)");
  return re;
}

TEST(EmailRule, Table) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"ab@cd.ef", true},
      {"a.b@example.com", true},
      {"a|b-c.d@mail.example.org", true},
      {"user123@sub-domain.example.co", true},
      {"UPPER@EXAMPLE.COM", true},
      {"a1@b2.cc", true},
      {"ab@x-y.z1.com", true},
      {"", false},
      {"a@example.com", false},     // local part of one character
      {".ab@example.com", false},   // starts with a separator
      {"ab.@example.com", false},   // ends with a separator
      {"a..b@example.com", false},  // two separators side by side
      {"a.-b@example.com", false},
      {"a_b@example.com", false},
      {"ab@example", false},      // one label only
      {"ab@example.c", false},    // top label shorter than 2
      {"ab@example.c0m", false},  // digit in the top label
      {"ab@-ex.com", false},
      {"ab@ex-.com", false},
      {"ab@e-x-y.com", false},  // two hyphens in one label
      {"ab@ex..com", false},
      {"ab@@ex.com", false},
      {"ab@ex.com@ex.com", false},
      {"ab@ex.com\n", false},  // "$" does not match before a final newline
      {" ab@ex.com", false},
      {"ab@ex.com ", false},
      {"ab@ex.comé", false},
      {"ab@.com", false},
      {"ab@ex.com.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_verifyEmail(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(std::regex_search(std::string(c.text), referencePattern()), c.accepted)
        << "table entry disagrees with the reference pattern: " << c.text;
  }
}

TEST(EmailRule, AgreesWithReferencePatternOnRandomShortTexts) {
  // Short valid addresses with a few random edits, so that both outcomes are
  // common, over an alphabet that reaches every branch of the rule.
  static constexpr char kAlphabet[] = "aZ09-|.@_ \n\xC3";
  const std::string seeds[] = {"ab@cd.ef", "a.b@c-d.ef", "a|b@c.d.ef", "a1@b-2.cd", "x-y@z.ab"};
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<size_t> pickChar(0, sizeof(kAlphabet) - 2);
  std::uniform_int_distribution<int> edits(0, 3);
  int accepted = 0;
  int rejected = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string text = seeds[i % std::size(seeds)];
    for (int e = edits(rng); e > 0; --e) {
      const size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
      switch (rng() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), kAlphabet[pickChar(rng)]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = kAlphabet[pickChar(rng)];
      }
    }
    const bool expected = std::regex_search(text, referencePattern());
    (expected ? accepted : rejected) += 1;
    ASSERT_EQ(_verifyEmail(text), expected) << '"' << text << '"';
  }
  // The comparison only means something if both outcomes occurred often.
  EXPECT_GT(accepted, 10000);
  EXPECT_GT(rejected, 10000);
}

TEST(EmailRule, AgreesOnTextsBuiltFromValidPieces) {
  const std::string locals[] = {"ab", "a.b", "a|b", "a-b", "a..b", "a", "ab.", "1-2-3"};
  const std::string domains[] = {"ex.com", "a-b.cd",  "a-b-c.cd", "x.y.zz", "x.y.z", "ex.c0m",
                                 "-a.cd",  "a.-b.cd", "a1.b2.cc", "ex",     ".cd"};
  for (const auto& l : locals) {
    for (const auto& d : domains) {
      const std::string text = l + "@" + d;
      EXPECT_EQ(_verifyEmail(text), std::regex_search(text, referencePattern())) << text;
    }
  }
}

TEST(EmailRule, LongAdversarialTextsAreRejected) {
  // The texts that make a backtracking matcher double its time per character.
  const std::string run(100000, 'a');
  EXPECT_FALSE(_verifyEmail(run));
  EXPECT_FALSE(_verifyEmail(run + "@"));
  EXPECT_FALSE(_verifyEmail(run + "!"));
  EXPECT_FALSE(_verifyEmail("ab@" + run));
  EXPECT_TRUE(_verifyEmail(run + "@" + run + ".com"));
}

}  // namespace
}  // namespace velmaro
