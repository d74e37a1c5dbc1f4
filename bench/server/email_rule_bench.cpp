// The e-mail rule on 100,000-character texts, including the ones that make a
// backtracking matcher take exponential time.
#include <benchmark/benchmark.h>

#include <string>

#include "velmaro/email_rule.h"
#include "velmaro/request_sign.h"

namespace {

// Only the call to _verifyEmail is timed, on the same text every iteration; bytes processed are
// iterations times the text length, so the report gives throughput per character.
void runRule(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(velmaro::_verifyEmail(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// A run of 100,000 letters ending in '!' with no '@' anywhere: the text must be rejected, and a
// matcher that backtracks would retry every split of the run first.
void BM_EmailRuleLongRunNoAt(benchmark::State& s) { runRule(s, std::string(100000, 'a') + "!"); }
void BM_EmailRuleLongValid(benchmark::State& s) {
  // A text the rule should accept, of exactly 100,000 characters: 50,000 letters, '@', 49,995
  // letters and ".com".
  runRule(s, std::string(50000, 'a') + "@" + std::string(49995, 'b') + ".com");
}
void BM_EmailRuleSeparators(benchmark::State& s) {
  // "a." is appended until the text reaches 100,000 characters (50,000 pairs), so the part before
  // '@' alternates letters and dots and ends in a dot.
  std::string t;
  while (t.size() < 100000) t += "a.";
  runRule(s, t + "@x");
}

// The envelope check every request pays: decipher and compare.
void BM_SignatureCheck(benchmark::State& state) {
  const std::string uid = "00112233445566778899aabbccddeeff";
  const std::string ts = "1765880000";
  // The signature is made once, outside the loop, so only the check is measured.
  const std::string sig =
      velmaro::signing::sign(uid, ts, "velmaro", "vLm4r0DevKey2026", "vLm4r0DevIv00001");
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmaro::signing::signatureMatches(
        sig, uid, ts, "velmaro", "vLm4r0DevKey2026", "vLm4r0DevIv00001"));
  }
}

BENCHMARK(BM_EmailRuleLongRunNoAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmailRuleLongValid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmailRuleSeparators)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignatureCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
