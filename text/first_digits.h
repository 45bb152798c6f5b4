// A normal magnitude's first n + 1 digits (n up to 8) from one product, where it tells them.
//
// The decimal exponent e of a normal magnitude comes from its binary exponent and one
// comparison with a table; its magnitude times 10^(n - e) then holds the n + 1 digits before the
// point that rounding to n digits looks at. That product is not the x87 unit's: it is taken once,
// from a power of ten within 2^-59.9 of the exact one, where the unit's 18 digits (divided down
// to n + 1) lie within 2^-29.7 of the exact value. So wherever the product lies far enough from
// a whole number, its whole part is that of the unit's digits, and the text is the same; the
// few products near a whole number (exact ones among them) are left to the unit's steps.
#ifndef KALVOSH_TEXT_FIRST_DIGITS_H_
#define KALVOSH_TEXT_FIRST_DIGITS_H_

#include <array>
#include <cstddef>
#include <cstdint>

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

// The first n + 1 digits of a magnitude and its decimal exponent.
struct FirstDigits {
  std::uint64_t digits;  // in [10^n, 10^(n + 1))
  int exponent;
};

// FirstDigits, with n from 1 to 8, of the normal magnitude of binary exponent `binary_exponent`
// and 64-bit significand `significand` (top bit set), into `first`; false, with `first` not to
// be used, when its decimal exponent is beyond the table power's reach, or the product lies
// within 2^-26 of a whole number, or outside [10^n, 10^(n + 1)).
KALVOSH_INLINE bool FirstDigitsOf(int binary_exponent, std::uint64_t significand, int n,
                                  FirstDigits& first) noexcept {
  const int estimate = EstimateDecimalExponent(binary_exponent);
  const auto entry = static_cast<unsigned>(estimate - kLeastEstimate);
  if (entry > static_cast<unsigned>(kLargestEstimate - kLeastEstimate)) return false;
  first.exponent =
      estimate + int{MagnitudeKey(binary_exponent, significand) >= kExponentThresholds[entry]};
  const ScalingFactor& factor =
      kScalingFactors[static_cast<std::size_t>(n - first.exponent + kPowerTableSize - 1)];
  // The significands' product is in [2^126, 2^128), the value's whole part below 2^31, so it
  // and 28 or more bits of its fraction are in the top word.
  const auto high = static_cast<std::uint64_t>((Uint128{significand} * factor.high) >> 64);
  const int shift = 62 - (binary_exponent + factor.exponent);
  first.digits = high >> (shift & 63);
  const std::uint64_t fraction = high << ((64 - shift) & 63);  // from the top bit down
  constexpr std::uint64_t kNear = std::uint64_t{1} << (64 - 26);
  const std::uint64_t lowest = kIntegerPowers[static_cast<std::size_t>(n)];
  return (fraction - kNear <= ~std::uint64_t{0} - 2 * kNear) & (first.digits >= lowest) &
         (first.digits < 10 * lowest);
}
#endif

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_FIRST_DIGITS_H_
