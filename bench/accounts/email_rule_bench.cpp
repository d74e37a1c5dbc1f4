// The e-mail rule on texts of 100,000 characters: the shapes that make a
// backtracking matcher of the same pattern blow up, and a long valid address.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "velmaro/email_rule.h"

namespace {

constexpr size_t kLength = 100'000;

std::string lettersWithoutAt() { return std::string(kLength, 'a'); }

std::string lettersThenBadEnding() {
  std::string text(kLength - 4, 'a');
  return text + "@b.c";  // the top label is one letter short
}

std::string separatedLocalPartThenBadDomain() {
  std::string text;
  while (text.size() < kLength - 8) text += "a.";
  return text + "b@c-d-e";
}

std::string validAddress() {
  std::string text = "ab@";
  while (text.size() < kLength - 4) text += "x-y.";
  return text + "com";
}

void run(benchmark::State& state, const std::string& text, bool expected) {
  for (auto _ : state) {
    const bool accepted = velmaro::_verifyEmail(text);
    if (accepted != expected) state.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_LettersWithoutAt(benchmark::State& s) { run(s, lettersWithoutAt(), false); }
void BM_LettersThenBadEnding(benchmark::State& s) { run(s, lettersThenBadEnding(), false); }
void BM_SeparatedThenBadDomain(benchmark::State& s) {
  run(s, separatedLocalPartThenBadDomain(), false);
}
void BM_ValidAddress(benchmark::State& s) { run(s, validAddress(), true); }

// The same shapes at a tenth and at the full length show that the time grows
// with the length, not faster.
void BM_LettersThenBadEndingByLength(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)) - 4, 'a');
  run(state, text + "@b.c", false);
}

// The yardstick: the pattern as written on a backtracking matcher, on a run
// of letters with no "@"; each further four letters cost many times more.
void BM_BacktrackingPatternOnLetters(benchmark::State& state) {
  static const std::regex pattern(
      R"(^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}$)");
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(text, pattern));
}

}  // namespace

BENCHMARK(BM_BacktrackingPatternOnLetters)
    ->Arg(12)
    ->Arg(16)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LettersWithoutAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LettersThenBadEnding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeparatedThenBadDomain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidAddress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LettersThenBadEndingByLength)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
