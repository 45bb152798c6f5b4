// The C interface (kalvosh/kalvosh.h) beside the C++ calls it stands for, on the same inputs:
// each benchmark's name says which (C or Cpp), the rest of it is the same for both. The goal is
// the C call within 1.05 times the C++ call's time from 64 bytes on; bench/goals measures the
// ratio of each pair interleaved, these give the times.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/number_inputs.h"
#include "check/kalvosh.h"
#include "kalvosh/kalvosh.h"
#include "text/value_text.h"

namespace {

// The mode given to every check call below; subjects are drawn only from kAllowed, which is these
// three characters and the ten digits.
constexpr std::string_view kMode = ".:/";
constexpr std::string_view kAllowed = ".:/0123456789";

// Makes each size's subject once and keeps it, looked up by length, so the C and C++ benchmarks of
// one size read the same bytes. The generator is seeded with the size: a 64-byte subject always
// comes from seed 64.
const std::string& Subject(std::size_t size) {
  static std::vector<std::string> made;
  for (const std::string& subject : made) {
    if (subject.size() == size) return subject;
  }
  std::mt19937 rng(static_cast<unsigned>(size));
  std::string subject(size, '\0');
  // Each byte is kAllowed[rng() % 13], one of the 13 allowed characters.
  for (char& c : subject) c = kAllowed[rng() % kAllowed.size()];
  return made.emplace_back(std::move(subject));
}

void Throughput(benchmark::State& state) {
  // Bytes reported are iterations times the subject's size: 1000 iterations at 1024 bytes count as
  // 1,024,000 bytes.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Subject sizes of 64 B, 1 KiB, 64 KiB and 1 MiB, appended to each check benchmark's registration.
#define KALVOSH_SIZES ->Arg(64)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)

void BM_CFirstDisallowed(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kalvosh_first_disallowed(subject.data(), subject.size(), kMode.data(), kMode.size()));
  }
  Throughput(state);
}
BENCHMARK(BM_CFirstDisallowed) KALVOSH_SIZES;

void BM_CppFirstDisallowed(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kalvosh::FirstDisallowed(subject, kMode));
  Throughput(state);
}
BENCHMARK(BM_CppFirstDisallowed) KALVOSH_SIZES;

void BM_CCompiledFirstDisallowed(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)));
  kalvosh_compiled_mode compiled;
  // The mode is compiled once, outside the timed loop, so only the scan is measured. DoNotOptimize
  // on its address keeps the compiler from treating its contents as known inside the loop.
  kalvosh_compile_mode(&compiled, kMode.data(), kMode.size());
  benchmark::DoNotOptimize(&compiled);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kalvosh_compiled_first_disallowed(&compiled, subject.data(), subject.size()));
  }
  Throughput(state);
}
BENCHMARK(BM_CCompiledFirstDisallowed) KALVOSH_SIZES;

void BM_CppCompiledFirstDisallowed(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)));
  const kalvosh::CompiledMode compiled(kMode);
  benchmark::DoNotOptimize(&compiled);
  for (auto _ : state) benchmark::DoNotOptimize(compiled.FirstDisallowed(subject));
  Throughput(state);
}
BENCHMARK(BM_CppCompiledFirstDisallowed) KALVOSH_SIZES;

// Measures only the compile step. It reports no bytes, since no subject is read, and each
// iteration compiles into the same struct.
void BM_CCompileMode(benchmark::State& state) {
  kalvosh_compiled_mode compiled;
  for (auto _ : state) {
    kalvosh_compile_mode(&compiled, kMode.data(), kMode.size());
    benchmark::DoNotOptimize(&compiled);
  }
}
BENCHMARK(BM_CCompileMode);

void BM_CppCompileMode(benchmark::State& state) {
  for (auto _ : state) {
    const kalvosh::CompiledMode compiled(kMode);
    benchmark::DoNotOptimize(&compiled);
  }
}
BENCHMARK(BM_CppCompileMode);

// Number texts of doubles across their range, 7 digits, into a buffer.
void BM_CNumberText(benchmark::State& state) {
  // The doubles are taken in turn, one per iteration, so no single value's path dominates the
  // time.
  const std::vector<double> values = kalvosh::bench::DoublesAcrossTheRange();
  std::array<char, 32> area{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh_number_text(area.data(), area.size(), values[i], 7));
    benchmark::DoNotOptimize(area);
    // Wraps the index back to 0 after the last value: with 3 values it runs 0, 1, 2, 0.
    i = i + 1 == values.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_CNumberText);

void BM_CppNumberText(benchmark::State& state) {
  const std::vector<double> values = kalvosh::bench::DoublesAcrossTheRange();
  std::array<char, 32> area{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kalvosh::NumberTextTo(area.data(), area.data() + area.size(), values[i], 7).ptr);
    benchmark::DoNotOptimize(area);
    i = i + 1 == values.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_CppNumberText);

// The date text: into a buffer through C, as a std::string through C++.
void BM_CDateText(benchmark::State& state) {
  std::array<char, 16> area{};
  int day = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh_date_text(area.data(), area.size(), 2024, 3, day));
    benchmark::DoNotOptimize(area);
    // Cycles the day through 1 to 28, all valid in March. Day 28 gives 28 % 28 + 1 = 1, and day 5
    // gives 6.
    day = day % 28 + 1;
  }
}
BENCHMARK(BM_CDateText);

void BM_CppDateText(benchmark::State& state) {
  int day = 1;
  for (auto _ : state) {
    // The C++ call returns its text as a std::string rather than writing into a buffer, so the
    // whole string is kept.
    benchmark::DoNotOptimize(kalvosh::DateText(2024, 3, day));
    day = day % 28 + 1;
  }
}
BENCHMARK(BM_CppDateText);

}  // namespace
