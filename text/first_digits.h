// A normal magnitude's first n digits (n up to 8) rounded from one product, where it tells them.
//
// The decimal exponent e of a normal magnitude comes from its binary exponent and one
// comparison with a table; the magnitude times 10^(n - 1 - e) then holds the n digits shown
// before the point and the digit that decides their rounding after it. That product is not the
// x87 unit's: it is taken once, from a table power within 2^-60 of the exact power, and cut to
// 64 bits; below 10^8 it lies within 2^-33.4 of the exact value, and so do the unit's 18 digits
// divided by 10^(18 - n) (their rounding to an integer included). The rounded digits change
// only where the fraction passes .5 or .6 (across a whole number Y they stay Y: just below it
// the fraction rounds up to it), so wherever the product lies more than 2^-29 from those, the
// digits are the unit's, and the text is the same; the few products near one (exact ties among
// them) are left to the unit's steps.
#ifndef KALVOSH_TEXT_FIRST_DIGITS_H_
#define KALVOSH_TEXT_FIRST_DIGITS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/integer_scaling.h"
#include "text/integer_steps.h"
#include "text/number_steps.h"

namespace kalvosh::number_text {

#if KALVOSH_INTEGER_SCALING
// The bits of a magnitude of binary exponent `binary_exponent` (-16382 to 16383) and 64-bit
// significand `significand` (its top bit set), cut to 63 bits so that the order of the keys is
// the order of the magnitudes cut to 49 significant bits: the exponent above 48 bits of the
// significand after its top bit.
KALVOSH_INLINE constexpr std::uint64_t MagnitudeKey(int binary_exponent,
                                                    std::uint64_t significand) noexcept {
  return static_cast<std::uint64_t>(binary_exponent + ExtendedBits::kBias) << 48 |
         (significand << 1) >> 16;
}

// The decimal exponents that FirstDigitsOf takes: those of the powers of ten that the table
// power of ten for any n from 1 to 8 scales into [10^n, 10^(n + 1)), and one more either way,
// which is the estimate's range for every biased exponent of a double (0 and 2047 included).
constexpr int kLeastEstimate = -(kPowerTableSize - 1) + 9;
constexpr int kLargestEstimate = kPowerTableSize - 1 - 9;
static_assert(((-1023 * 19728) >> 16) >= kLeastEstimate &&
              ((1024 * 19728) >> 16) <= kLargestEstimate);

// EstimateDecimalExponent (of a binary exponent) is the decimal exponent itself or one below:
// the magnitudes from 10^(estimate + 1) on have the one above. For each estimate the table holds
// MagnitudeKey of 10^(estimate + 1); the key of a magnitude at or above it says the one above.
// Cut to 49 bits, a magnitude within 2^-48 of 10^(estimate + 1) may be told wrong, which leaves
// its product outside [10^n, 10^(n + 1)), where FirstDigitsOf declines.
constexpr std::array<std::uint64_t, kLargestEstimate - kLeastEstimate + 1> kExponentThresholds =
    [] {
      std::array<std::uint64_t, kLargestEstimate - kLeastEstimate + 1> thresholds{};
      for (std::size_t i = 0; i < thresholds.size(); ++i) {
        const int power = static_cast<int>(i) + kLeastEstimate + 1;
        const ScalingFactor& factor =
            kScalingFactors[static_cast<std::size_t>(power + kPowerTableSize - 1)];
        thresholds[i] = MagnitudeKey(factor.exponent, factor.high);
      }
      return thresholds;
    }();

// The first n digits of a magnitude rounded to n, and its decimal exponent.
struct RoundedDigits {
  std::uint64_t digits;  // in [10^(n - 1), 10^n]: 10^n after a carry out of the first digit
  int exponent;
};

// RoundedDigits, with n from 1 to 8, of the normal magnitude of binary exponent
// `binary_exponent` and 64-bit significand `significand` (top bit set), into `rounded`; false,
// with `rounded` not to be used, when its decimal exponent is beyond the table power's reach, or
// the product times 10^(n - 1 - exponent) lies outside [10^(n - 1), 10^n) or within 2^-29 of a
// place where its rounding changes: a fraction of .5 or .6. (Across a whole number Y the
// rounded digits stay Y: just below it the fraction rounds up to it.)
KALVOSH_INLINE bool RoundedDigitsOf(int binary_exponent, std::uint64_t significand, int n,
                                    RoundedDigits& rounded) noexcept {
  const int estimate = EstimateDecimalExponent(binary_exponent);
  const auto entry = static_cast<unsigned>(estimate - kLeastEstimate);
  if (entry > static_cast<unsigned>(kLargestEstimate - kLeastEstimate)) return false;
  rounded.exponent =
      estimate + int{MagnitudeKey(binary_exponent, significand) >= kExponentThresholds[entry]};
  const ScalingFactor& factor =
      kScalingFactors[static_cast<std::size_t>(n - 1 - rounded.exponent + kPowerTableSize - 1)];
  // The significands' product is in [2^126, 2^128), the value's whole part below 2^30, so it
  // and 34 or more bits of its fraction are in the top word.
  const auto high = static_cast<std::uint64_t>((Uint128{significand} * factor.high) >> 64);
  const int shift = 62 - (binary_exponent + factor.exponent);
  const std::uint64_t kept = high >> (shift & 63);
  const std::uint64_t fraction = high << ((64 - shift) & 63);
  // The first dropped digit is the fraction's first: from 6 on the kept digits go up, and at 5
  // when the last of them is odd.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kSixTenths = 0x999999999999999A;  // 0.6 * 2^64, rounded up
  rounded.digits = kept + ((fraction >= kSixTenths) | ((fraction >= kHalf) & kept & 1));
  constexpr std::uint64_t kNear = std::uint64_t{1} << (64 - 29);
  const bool far_from_half = fraction - kHalf + kNear > 2 * kNear;
  const bool far_from_six_tenths = fraction - kSixTenths + kNear > 2 * kNear;
  const std::uint64_t lowest = kIntegerPowers[static_cast<std::size_t>(n - 1)];
  return far_from_half & far_from_six_tenths & (kept >= lowest) & (kept < 10 * lowest);
}

// EightDigitValues as characters (x86-64: the lowest byte first), in fewer dependent steps: value /
// 10^8 as a fraction of 2^64, rounded up (so that every product below errs upwards, by less than
// 10^8 * 2^-64), whose products by 1, 10^2, 10^4 and 10^6 taken modulo 2^64 are the fractions of
// value / 10^8, value / 10^6, value / 10^4 and value / 100; each one's first two digits (times 100,
// the top word) are a pair of the digits, all four found side by side.
KALVOSH_INLINE std::uint64_t EightDigitCharacters(std::uint32_t value) noexcept {
  constexpr std::uint64_t kOneHundredMillionth = (~std::uint64_t{0} / 100000000) + 1;
  const std::uint64_t fraction = value * kOneHundredMillionth;
  std::uint64_t characters = 0;
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint64_t shifted = fraction * kIntegerPowers[2 * k];
    const auto pair = static_cast<std::size_t>((Uint128{shifted} * 100) >> 64);
    std::uint16_t two = 0;
    std::memcpy(&two, &kDigitPairs[2 * pair], 2);
    characters |= std::uint64_t{two} << (16 * k);
  }
  return characters;
}
#endif

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_FIRST_DIGITS_H_
