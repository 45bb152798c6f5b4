// The cost of a number text, and of its steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "text/number_text.h"
#include "text/value_text.h"

namespace {

// Values the report writes (small integers), and values from across the whole range.
std::vector<long double> SmallIntegers() { return {-1.0L, 0.0L, 1.0L, 6.0L, 17.0L, 2147483647.0L}; }

std::vector<long double> AcrossTheRange() {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-16382, 16383);
  std::vector<long double> values;
  for (int i = 0; i < 1024; ++i) {
    const auto significand = static_cast<long double>(random() | (1ULL << 63));
    values.push_back(std::ldexp(significand, exponent(random) - 63));
  }
  return values;
}

void BM_NumberTextSmallIntegers(benchmark::State& state) {
  const std::vector<long double> values = SmallIntegers();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::NumberText(values[i], 7));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_NumberTextSmallIntegers);

void BM_NumberTextAcrossTheRange(benchmark::State& state) {
  const std::vector<long double> values = AcrossTheRange();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::NumberText(values[i], 7));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_NumberTextAcrossTheRange);

void BM_ScaleToLeadingDigits(benchmark::State& state) {
  const std::vector<long double> values = AcrossTheRange();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::number_text::ScaleToLeadingDigits(values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_ScaleToLeadingDigits);

void BM_RoundToShownDigits(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::vector<kalvosh::number_text::LeadingDigits> leading;
  for (int i = 0; i < 1024; ++i) {
    leading.push_back({100000000000000000 + random() % 900000000000000000, 1});
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::number_text::RoundToShownDigits(leading[i], 7));
    i = (i + 1) % leading.size();
  }
}
BENCHMARK(BM_RoundToShownDigits);

}  // namespace
