// The reference scaling in integer arithmetic, bit for bit the x87 unit's, where there is none.
//
// ScaleToLeadingDigits step for step in soft_x87's arithmetic: the same powers of ten, taken in
// the same order, each product and quotient rounded as the x87 unit rounds it under the
// program's control word. It is the texts' road where there is no x87 unit.
#ifndef KALVOSH_TEXT_SOFTWARE_SCALING_H_
#define KALVOSH_TEXT_SOFTWARE_SCALING_H_

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "text/number_steps.h"
#include "text/soft_x87.h"

namespace kalvosh::number_text {

// kSquaredPowers as soft_x87 values: 10^8 and 10^16 exactly, the others the 64-bit
// significands of their hex floats with the exponent moved by 63.
constexpr soft_x87::Extended kSoftSquaredPowers[kSquaredPowerCount] = {
    soft_x87::OfInteger(100000000),  soft_x87::OfInteger(10000000000000000),
    {0x9DC5ADA82B70B59E, 43 + 63},   {0xC2781F49FFCFA6D5, 149 + 63},
    {0x93BA47C980E98CE0, 362 + 63},  {0xAA7EEBFB9DF9DE8E, 787 + 63},
    {0xE319A0AEA60E91C7, 1637 + 63}, {0xC976758681750C17, 3338 + 63},
    {0x9E8B3B5DC53D5DE5, 6740 + 63}, {0xC46052028A20979B, 13543 + 63}};

// PowerOfTenSteps(k) for k from 0 to 511, in soft_x87's arithmetic.
constexpr std::array<soft_x87::Extended, kPowerTableSize> kSoftPowerTable = [] {
  std::array<soft_x87::Extended, kPowerTableSize> powers{};
  for (int k = 0; k < kPowerTableSize; ++k) {
    soft_x87::Extended power = soft_x87::OfInteger(kSmallPowers[k % 8]);
    int entry = 0;
    for (int bits = k / 8; bits != 0; bits >>= 1, ++entry) {
      if (bits % 2 == 1) power = soft_x87::Multiply(power, kSoftSquaredPowers[entry]);
    }
    powers[static_cast<std::size_t>(k)] = power;
  }
  return powers;
}();

#if KALVOSH_X87_UNIT
// Both tables hold the unit's results: the compiler works the long double one out in the
// 80-bit format with the unit's rounding.
static_assert([] {
  for (int i = 0; i < kSquaredPowerCount; ++i) {
    if (soft_x87::ToFloat<long double>(kSoftSquaredPowers[i]) != kSquaredPowers[i]) return false;
  }
  for (std::size_t k = 0; k < kPowerTable.size(); ++k) {
    if (soft_x87::ToFloat<long double>(kSoftPowerTable[k]) != kPowerTable[k]) return false;
  }
  return true;
}());
#endif

// PowerOfTen(exponent) in soft_x87's arithmetic, 0 <= exponent <= 4096.
inline soft_x87::Extended SoftPowerOfTen(int exponent) noexcept {
  soft_x87::Extended power = kSoftPowerTable[static_cast<std::size_t>(exponent % kPowerTableSize)];
  int entry = kFirstUntabledEntry;
  for (int bits = exponent / kPowerTableSize; bits != 0; bits >>= 1, ++entry) {
    if (bits % 2 == 1) power = soft_x87::Multiply(power, kSoftSquaredPowers[entry]);
  }
  return power;
}

// ScaleToLeadingDigits of a finite non-zero `magnitude`.
inline LeadingDigits ScaleInSoftware(soft_x87::Extended magnitude) noexcept {
  constexpr soft_x87::Extended kTen = soft_x87::OfInteger(10);
  constexpr soft_x87::Extended kSoftTenTo17 = soft_x87::OfInteger(kTenTo17Integer);
  constexpr soft_x87::Extended kSoftTenTo18 = soft_x87::OfInteger(kTenTo18Integer);
  int exponent = EstimateDecimalExponent(soft_x87::Normalized(magnitude).exponent);
  int scale = kLeadingDigitCount - 1 - exponent;
  soft_x87::Extended scaled = magnitude;
  if (scale > kLargestTableExponent) {
    scaled = soft_x87::Multiply(scaled, kSoftSquaredPowers[kSquaredPowerCount - 1]);
    scale -= kLargestTableExponent;
  } else if (scale < -kLargestTableExponent) {
    scaled = soft_x87::Divide(scaled, kSoftSquaredPowers[kSquaredPowerCount - 1]);
    scale += kLargestTableExponent;
  }
  scaled = scale >= 0 ? soft_x87::Multiply(scaled, SoftPowerOfTen(scale))
                      : soft_x87::Divide(scaled, SoftPowerOfTen(-scale));
  if (!soft_x87::Less(scaled, kSoftTenTo18)) {
    scaled = soft_x87::Divide(scaled, kTen);
    ++exponent;
  } else if (soft_x87::Less(scaled, kSoftTenTo17)) {
    scaled = soft_x87::Multiply(scaled, kTen);
    --exponent;
  }
  return LeadingDigitsOf(soft_x87::RoundToInteger(scaled), exponent);
}

// A finite non-negative `magnitude` as the 80-bit format holds it (value_text.h): its own
// fields where long double is that format (a pseudo-denormal read as the unit reads it),
// otherwise rounded to it.
inline soft_x87::Extended SoftExtendedOf(long double magnitude) noexcept {
#if KALVOSH_X87_UNIT
  const ExtendedBits bits = BitsOf(magnitude);
  if (bits.BiasedExponent() == 0) return {bits.significand, soft_x87::kMinExponent};
  return {bits.significand, bits.BiasedExponent() - ExtendedBits::kBias};
#elif LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384
  std::uint64_t halves[2] = {};  // binary128, its fields read as integers
  std::memcpy(halves, &magnitude, sizeof halves);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  return soft_x87::ExtendedOfBinary128(halves[kLittle ? 1 : 0], halves[kLittle ? 0 : 1]);
#else
  if (magnitude == 0) return soft_x87::kZero;
  return soft_x87::ExtendedOf(magnitude);
#endif
}

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_SOFTWARE_SCALING_H_
