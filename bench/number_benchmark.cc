// The cost of a number text, of its steps, and of the standard library's nearest equivalents on
// the same values: std::to_chars(double, general, 7) and snprintf("%.7LG").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/number_inputs.h"
#include "text/number_text.h"
#include "text/value_text.h"

namespace {

using kalvosh::bench::DoublesAcrossTheRange;
using kalvosh::bench::WholeNumbersUpTo10To12;

constexpr int kReportDigits = 7;

// Room for any text of the report's form, and for any of the peers' texts with seven digits.
using TextArea = char[32];

// Long doubles across the whole long double range, beyond the reach of any double.
std::vector<long double> LongDoublesAcrossTheRange() {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-16382, 16383);
  std::vector<long double> values;
  for (int i = 0; i < 4096; ++i) {
    const auto significand = static_cast<long double>(random() | (1ULL << 63));
    values.push_back(std::ldexp(significand, exponent(random) - 63));
  }
  return values;
}

// What the report writes: its true and false results, in turn.
std::vector<double> TruthValues() { return {-1.0, 0.0}; }

std::vector<long double> Widened(const std::vector<double>& values) {
  return {values.begin(), values.end()};
}

// Runs `write(value, area)` over `values` in turn.
template <typename Value, typename Write>
void WriteEach(benchmark::State& state, const std::vector<Value>& values, Write write) {
  TextArea area;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(values[i], area));
    benchmark::ClobberMemory();
    i = i + 1 == values.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

char* NumberTextTo7(long double value, TextArea& area) {
  return kalvosh::NumberTextTo(area, area + sizeof area, value, kReportDigits).ptr;
}

char* ToCharsGeneral7(double value, TextArea& area) {
  return std::to_chars(area, area + sizeof area, value, std::chars_format::general, kReportDigits)
      .ptr;
}

int SnprintfLG7(long double value, TextArea& area) {
  return std::snprintf(area, sizeof area, "%.7LG", value);
}

// The goals' subject and its peers, on the same doubles.
void BM_NumberTextTo7_Doubles(benchmark::State& state) {
  WriteEach(state, Widened(DoublesAcrossTheRange()), NumberTextTo7);
}
void BM_ToCharsGeneral7_Doubles(benchmark::State& state) {
  WriteEach(state, DoublesAcrossTheRange(), ToCharsGeneral7);
}
void BM_SnprintfLG7_Doubles(benchmark::State& state) {
  WriteEach(state, Widened(DoublesAcrossTheRange()), SnprintfLG7);
}
BENCHMARK(BM_NumberTextTo7_Doubles);
BENCHMARK(BM_ToCharsGeneral7_Doubles);
BENCHMARK(BM_SnprintfLG7_Doubles);

void BM_NumberTextTo7_WholeNumbers(benchmark::State& state) {
  WriteEach(state, Widened(WholeNumbersUpTo10To12()), NumberTextTo7);
}
void BM_ToCharsGeneral7_WholeNumbers(benchmark::State& state) {
  WriteEach(state, WholeNumbersUpTo10To12(), ToCharsGeneral7);
}
void BM_SnprintfLG7_WholeNumbers(benchmark::State& state) {
  WriteEach(state, Widened(WholeNumbersUpTo10To12()), SnprintfLG7);
}
BENCHMARK(BM_NumberTextTo7_WholeNumbers);
BENCHMARK(BM_ToCharsGeneral7_WholeNumbers);
BENCHMARK(BM_SnprintfLG7_WholeNumbers);

void BM_NumberTextTo7_TruthValues(benchmark::State& state) {
  WriteEach(state, Widened(TruthValues()), NumberTextTo7);
}
void BM_ToCharsGeneral7_TruthValues(benchmark::State& state) {
  WriteEach(state, TruthValues(), ToCharsGeneral7);
}
void BM_SnprintfLG7_TruthValues(benchmark::State& state) {
  WriteEach(state, Widened(TruthValues()), SnprintfLG7);
}
BENCHMARK(BM_NumberTextTo7_TruthValues);
BENCHMARK(BM_ToCharsGeneral7_TruthValues);
BENCHMARK(BM_SnprintfLG7_TruthValues);

// The whole long double range, where the power of ten takes the most table entries.
void BM_NumberTextTo7_LongDoubles(benchmark::State& state) {
  WriteEach(state, LongDoublesAcrossTheRange(), NumberTextTo7);
}
void BM_SnprintfLG7_LongDoubles(benchmark::State& state) {
  WriteEach(state, LongDoublesAcrossTheRange(), SnprintfLG7);
}
BENCHMARK(BM_NumberTextTo7_LongDoubles);
BENCHMARK(BM_SnprintfLG7_LongDoubles);

// Eighteen digits: every digit of the scaled product is shown.
void BM_NumberTextTo18_Doubles(benchmark::State& state) {
  WriteEach(state, Widened(DoublesAcrossTheRange()), [](long double value, TextArea& area) {
    return kalvosh::NumberTextTo(area, area + sizeof area, value, 18).ptr;
  });
}
BENCHMARK(BM_NumberTextTo18_Doubles);

// The allocating form, which the report no longer uses.
void BM_NumberText7_Doubles(benchmark::State& state) {
  WriteEach(state, Widened(DoublesAcrossTheRange()),
            [](long double value, TextArea&) { return kalvosh::NumberText(value, kReportDigits); });
}
BENCHMARK(BM_NumberText7_Doubles);

// The reference steps on their own.
void BM_ScaleToLeadingDigits(benchmark::State& state) {
  WriteEach(state, Widened(DoublesAcrossTheRange()), [](long double value, TextArea&) {
    return kalvosh::number_text::ScaleToLeadingDigits(std::fabs(value));
  });
}
BENCHMARK(BM_ScaleToLeadingDigits);

void BM_RoundToShownDigits(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::vector<kalvosh::number_text::LeadingDigits> leading;
  leading.reserve(1024);
  for (int i = 0; i < 1024; ++i) {
    leading.push_back({100000000000000000 + random() % 900000000000000000, 1});
  }
  WriteEach(state, leading, [](kalvosh::number_text::LeadingDigits digits, TextArea&) {
    return kalvosh::number_text::RoundToShownDigits(digits, kReportDigits);
  });
}
BENCHMARK(BM_RoundToShownDigits);

}  // namespace
