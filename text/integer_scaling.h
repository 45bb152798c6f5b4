// A normal value scaled by one table power in integers as the x87 unit would; the digits' road.
//
// For a normal value whose scaling takes one table power (every double does), the steps of
// ScaleToLeadingDigits are done on the values' significands and exponents in integer
// arithmetic, each rounded exactly as the x87 unit rounds it under the program's control word
// (to the nearest value with a 64-bit significand, ties to even). The digits are so the same
// bit for bit whatever control word the caller has loaded, and the unit is not touched: nothing
// goes through memory.
#ifndef KALVOSH_TEXT_INTEGER_SCALING_H_
#define KALVOSH_TEXT_INTEGER_SCALING_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "text/integer_steps.h"
#include "text/number_steps.h"
#include "text/soft_x87.h"
#include "text/software_scaling.h"

namespace kalvosh::number_text {

#if KALVOSH_X87_EXTENDED && defined(__x86_64__) && defined(__SIZEOF_INT128__)
#define KALVOSH_INTEGER_SCALING 1

// Extended values as the software steps hold them, and the entries of kPowerTable among them
// (kSoftPowerTable): here only normal values occur, so the steps below can do without the
// software's cases for tiny and huge results.
using soft_x87::Extended;
using soft_x87::kIntegerBit;

// Whether `kept` goes up by one for the bits dropped below it, given left-aligned in `dropped`
// (so that half a unit is 2^63): above half, or at half when `kept` is odd. The lowest bit of
// `dropped` stands for no dropped bit of a tie, so the odd test can go there.
KALVOSH_INLINE std::uint64_t RoundsUpNearestEven(std::uint64_t kept,
                                                 std::uint64_t dropped) noexcept {
  return std::uint64_t{(dropped | (kept & 1)) > kIntegerBit};
}

// `significand` + `up` as an extended value of `exponent`: a carry out of the top bit leaves
// the integer bit alone, one binade up.
KALVOSH_INLINE Extended WithCarry(std::uint64_t significand, std::uint64_t up,
                                  int exponent) noexcept {
  const std::uint64_t sum = significand + up;
  const bool carried = sum == 0;
  return {carried ? kIntegerBit : sum, exponent + int{carried}};
}

// a * b as the x87 unit rounds it, for a product within the normal range.
KALVOSH_INLINE Extended MultiplyInRange(Extended a, Extended b) noexcept {
  const Uint128 product = Uint128{a.significand} * b.significand;  // in [2^126, 2^128)
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const auto low = static_cast<std::uint64_t>(product);
  const auto top = high >> 63;
  // Doubled below 2^127: each half shifted by one bit or none, rather than a branch on the top
  // bit.
  const std::uint64_t doubled = 1 - top;
  const std::uint64_t kept = high << doubled | (low >> 63 & doubled);
  const std::uint64_t dropped = low << doubled;
  return WithCarry(kept, RoundsUpNearestEven(kept, dropped),
                   a.exponent + b.exponent + static_cast<int>(top));
}

// a / b as the x87 unit rounds it, for a quotient within the normal range. The quotient of the
// significands is taken to 64 bits by the processor's division of 128 bits by 64; the
// remainder tells the rounding.
KALVOSH_INLINE Extended DivideInRange(Extended a, Extended b) noexcept {
  const bool below = a.significand < b.significand;  // then the quotient takes one bit more
  std::uint64_t high = below ? a.significand : a.significand >> 1;
  std::uint64_t low = below ? 0 : a.significand << 63;
  // high < b.significand, so the quotient fits in 64 bits and the division cannot fault.
  __asm__("divq %2" : "+a"(low), "+d"(high) : "rm"(b.significand) : "cc");
  const std::uint64_t quotient = low, remainder = high;
  const std::uint64_t rest = b.significand - remainder;  // remainder above half when below it
  const std::uint64_t up =
      std::uint64_t{remainder > rest} | (std::uint64_t{remainder == rest} & quotient & 1);
  return WithCarry(quotient, up, a.exponent - b.exponent - int{below});
}

// x * 10 as the x87 unit rounds it.
KALVOSH_INLINE Extended TimesTen(Extended x) noexcept {
  const Uint128 product = Uint128{x.significand} * 10;  // in [2^66, 2^68)
  const int shift = 3 + int{(product >> 67) != 0};
  const auto kept = static_cast<std::uint64_t>(product >> shift);
  const auto dropped = static_cast<std::uint64_t>(product) << (64 - shift);
  return WithCarry(kept, RoundsUpNearestEven(kept, dropped), x.exponent + shift);
}

// x / 10 as the x87 unit rounds it: the significand times 2^shift / 5, with the shift that
// makes the quotient 64 bits long. Its remainder in fifths is never a tie, and it never
// carries: 2^64 - 1 would need a significand of 5 * 2^61 or more, which takes the smaller
// shift.
KALVOSH_INLINE Extended DividedByTen(Extended x) noexcept {
  const std::uint64_t fifths = x.significand / 5;
  const auto left = static_cast<std::uint32_t>(x.significand - fifths * 5);
  const int shift = 2 + int{x.significand < std::uint64_t{5} << 61};
  const std::uint32_t spread = left << shift;  // at most 32
  const std::uint64_t quotient = (fifths << shift) + spread / 5;
  return {quotient + std::uint64_t{spread % 5 >= 3}, x.exponent - 1 - shift};
}

// ScaleToLeadingDigits for a normal magnitude of `bits` whose scaling power is in the table, or
// {0, 0} when it is not.
KALVOSH_INLINE LeadingDigits ScaleInIntegers(ExtendedBits bits) noexcept {
  const int binary_exponent = bits.BiasedExponent() - ExtendedBits::kBias;
  const int estimate = EstimateDecimalExponent(binary_exponent);
  const int scale = kLeadingDigitCount - 1 - estimate;
  if (static_cast<unsigned>(scale + kPowerTableSize - 1) > 2 * (kPowerTableSize - 1)) {
    return {0, 0};
  }
  const Extended magnitude{bits.significand, binary_exponent};
  const Extended power = kSoftPowerTable[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
  const Extended scaled =
      scale >= 0 ? MultiplyInRange(magnitude, power) : DivideInRange(magnitude, power);
  // The estimate leaves the product in [10^16, 10^19), so its exponent is 53 to 63, and its
  // whole part decides the step by ten.
  const std::uint64_t whole_part = scaled.significand >> (63 - scaled.exponent);
  const bool above = whole_part >= kTenTo18Integer;
  const bool below = whole_part < kTenTo17Integer;
  // The estimate is one too high only for some magnitudes below 2^-680, and one too low for
  // about one value in six. Both are branches: working out the division by ten for every value
  // and selecting it without a branch took 35 more instructions on every call, which cost more
  // than the branch's misses (measured on doubles across their range, repeating and not).
  Extended in_range = scaled;
  if (above) in_range = DividedByTen(scaled);
  if (below) in_range = TimesTen(scaled);
  // Now in [10^17, 10^18]: exponent 56 to 59; rounded to an integer as fistp does.
  const int shift = 63 - in_range.exponent;
  const std::uint64_t kept = in_range.significand >> shift;
  const std::uint64_t dropped = in_range.significand << (64 - shift);
  return LeadingDigitsOf(kept + RoundsUpNearestEven(kept, dropped),
                         estimate + int{above} - int{below});
}

// --- Scaling factors: the table powers and their reciprocals, for the digits from one product
// (text/first_digits.h) and NumberTextsTo's vector lanes (text/number_lanes.h).

// The factor that scales by 10^scale, for |scale| below kPowerTableSize, as a 128-bit
// significand `high`:`low` with the exponent that the product's takes: for scale >= 0 the table
// power itself (`low` 0, so the product is exact), for scale < 0 the reciprocal of the table
// power's significand, floor(2^191 / significand), which is below the exact reciprocal by less
// than one unit of `low`.
struct ScalingFactor {
  std::uint64_t high;
  std::uint64_t low;
  int exponent;
};

constexpr std::array<ScalingFactor, 2 * kPowerTableSize - 1> kScalingFactors = [] {
  std::array<ScalingFactor, 2 * kPowerTableSize - 1> factors{};
  for (int scale = 1 - kPowerTableSize; scale < kPowerTableSize; ++scale) {
    const Extended power = kSoftPowerTable[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
    ScalingFactor& factor = factors[static_cast<std::size_t>(scale + kPowerTableSize - 1)];
    if (scale >= 0) {
      factor = {power.significand, 0, power.exponent};
      continue;
    }
    // 2^191 / significand in two steps of 64 bits; the significand is above 2^63 (no power of
    // ten from 10 on is a power of two), so each quotient fits in 64 bits.
    const Uint128 top = Uint128{1} << 127;
    const Uint128 high = top / power.significand;
    const Uint128 rest = top - high * power.significand;
    const Uint128 low = (rest << 64) / power.significand;
    factor = {static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(low),
              -power.exponent - 1};
  }
  return factors;
}();

#else
#define KALVOSH_INTEGER_SCALING 0
#endif

#if KALVOSH_X87_EXTENDED
// ShownDigitsOf a whole number from 1 to 10^18 - 1 into `shown`, in integer arithmetic.
//
// For such a number every step of ScaleToLeadingDigits is exact: its binary exponent is at most
// 59, so the estimate of its decimal exponent e is at most e and the power it scales by at most
// 10^17, which is exact; the product is a whole number below 10^19 < 2^64, which the 64-bit
// significand holds; a product of 10^18 or more is a multiple of ten, so the division by ten is
// exact as well; and there is no fraction to round. So its leading digits are the number times
// 10^(17 - e). When it has no more digits than are shown, and at most eight, nothing is rounded
// away and the shown digits are its own.
// The 18 leading digits of a whole number from 1 to 10^18 - 1 whose decimal exponent is
// `exponent`: exact, as the scaling would give them.
KALVOSH_INLINE LeadingDigits LeadingDigitsOfWhole(std::uint64_t whole, int exponent) noexcept {
  return {whole * kIntegerPowers[static_cast<std::size_t>(17 - exponent)], exponent + 1};
}

KALVOSH_INLINE void ShowWholeDigits(std::uint64_t whole, int significant_digits,
                                    ShownDigits& shown) noexcept {
  const int exponent = DecimalExponentOfWhole(whole);
  if (exponent < 8 && exponent < significant_digits) {
    const std::uint64_t values = EightDigitValues(
        static_cast<std::uint32_t>(whole * kIntegerPowers[static_cast<std::size_t>(7 - exponent)]));
    PutEightDigits(shown.digits, values);
    shown.count = DigitsBeforeTrailingZeros(values);
    shown.point = exponent + 1;
    return;
  }
  RoundLeadingDigits(LeadingDigitsOfWhole(whole, exponent), significant_digits, shown);
}

// ShownDigitsOf into `shown` for an ordinary non-zero value whose `bits` have been read: its
// magnitude takes them with the sign ignored. (Reading them again from the magnitude would send
// it through memory.)
KALVOSH_INLINE void ShowOrdinaryDigits(long double magnitude, ExtendedBits bits,
                                       int significant_digits, ShownDigits& shown) noexcept {
  if (const std::uint64_t whole = bits.WholeBelowTenTo18(); whole != 0) {
    ShowWholeDigits(whole, significant_digits, shown);
    return;
  }
#if KALVOSH_INTEGER_SCALING
  if (bits.BiasedExponent() != 0) {
    if (const LeadingDigits leading = ScaleInIntegers(bits); leading.digits != 0) {
      RoundLeadingDigits(leading, significant_digits, shown);
      return;
    }
  }
#endif
  if (ReportFpuInForce()) {
    // With the program's control word already loaded, the steps of ScaleToLeadingDigits need
    // no guard: nothing is saved or loaded, and the product is rounded by the unit itself.
    const ScaledMagnitude s =
        ScaleIntoLeadingRange<TabledPowerOfTen>(magnitude, bits.BinaryExponent());
    RoundLeadingDigits(LeadingDigitsOf(RoundAsX87Does(s.scaled), s.exponent), significant_digits,
                       shown);
  } else {
    RoundLeadingDigits(ScaleToLeadingDigits(magnitude), significant_digits, shown);
  }
}
#endif

// ShownDigitsOf into `shown`.
inline void ShowDigits(long double magnitude, int significant_digits, ShownDigits& shown) noexcept {
#if KALVOSH_X87_EXTENDED
  if (const ExtendedBits bits = BitsOf(magnitude); bits.Ordinary()) {
    ShowOrdinaryDigits(magnitude, bits, significant_digits, shown);
    return;
  }
  RoundLeadingDigits(ScaleToLeadingDigits(magnitude), significant_digits, shown);
#else
  RoundLeadingDigits(ScaleInSoftware(SoftExtendedOf(magnitude)), significant_digits, shown);
#endif
}

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_INTEGER_SCALING_H_
