// The values that the number-text benchmarks and the speed goals write: varied, so that no
// branch of any contestant is trained on one value.
#ifndef KALVOSH_BENCH_NUMBER_INPUTS_H_
#define KALVOSH_BENCH_NUMBER_INPUTS_H_

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kalvosh::bench {

// Doubles with random significands and binary exponents spread evenly over the whole double
// range, subnormals included, half of them negative.
inline std::vector<double> DoublesAcrossTheRange() {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    const auto significand = static_cast<double>(random() >> 11 | 1ULL << 52);
    const double magnitude = std::ldexp(significand, exponent(random) - 52);
    values.push_back(i % 2 == 0 ? magnitude : -magnitude);
  }
  return values;
}

// Whole numbers from 1 to 10^12, their orders of magnitude spread evenly, half of them negative.
inline std::vector<double> WholeNumbersUpTo10To12() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> order(0, 12);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    const double magnitude = std::max(1.0, std::round(std::pow(10, order(random))));
    values.push_back(i % 2 == 0 ? magnitude : -magnitude);
  }
  return values;
}

}  // namespace kalvosh::bench

#endif  // KALVOSH_BENCH_NUMBER_INPUTS_H_
