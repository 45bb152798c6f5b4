// 18 leading digits rounded to the digits shown, and eight digits made at once, in integers.
#ifndef KALVOSH_TEXT_INTEGER_STEPS_H_
#define KALVOSH_TEXT_INTEGER_STEPS_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/number_steps.h"

namespace kalvosh::number_text {

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Uint128;

// floor(x / 10^k) as (x * multiplier) >> (64 + shift) for every x below 2^60 (so for every
// 18-digit number), without a division: with l = ceil(log2(10^k)) and multiplier =
// ceil(2^(60 + l) / 10^k), the multiplier exceeds 2^(60 + l) / 10^k by less than 2^l / 10^k,
// which keeps the product's error below one unit of the quotient for 60-bit x.
struct Reciprocal {
  std::uint64_t multiplier;
  int shift;
};

constexpr std::array<Reciprocal, kLeadingDigitCount> kReciprocalPowers = [] {
  std::array<Reciprocal, kLeadingDigitCount> reciprocals{};
  for (std::size_t k = 1; k < reciprocals.size(); ++k) {
    const std::uint64_t divisor = kIntegerPowers[k];
    int l = 0;
    while ((std::uint64_t{1} << l) < divisor) ++l;
    const Uint128 numerator = Uint128{1} << (60 + l);
    reciprocals[k] = {static_cast<std::uint64_t>((numerator + divisor - 1) / divisor), l - 4};
  }
  return reciprocals;
}();

// `x` / 10^k for x < 10^18 and 1 <= k < 18.
KALVOSH_INLINE constexpr std::uint64_t DivideByPowerOfTen(std::uint64_t x, int k) noexcept {
  const Reciprocal r = kReciprocalPowers[static_cast<std::size_t>(k)];
  return static_cast<std::uint64_t>((Uint128{x} * r.multiplier) >> 64) >> r.shift;
}

static_assert([] {
  for (int k = 1; k < kLeadingDigitCount; ++k) {
    const std::uint64_t d = kIntegerPowers[static_cast<std::size_t>(k)];
    for (const std::uint64_t x : {d - 1, d, kTenTo18Integer - 1, kTenTo18Integer / d * d - 1}) {
      if (DivideByPowerOfTen(x, k) != x / d) return false;
    }
  }
  return true;
}());
#else
KALVOSH_INLINE constexpr std::uint64_t DivideByPowerOfTen(std::uint64_t x, int k) noexcept {
  return x / kIntegerPowers[static_cast<std::size_t>(k)];
}
#endif

// "00" "01" ... "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (below 100) as two digits, a leading zero kept.
inline void PutTwoDigits(char* out, std::uint32_t value) noexcept {
  std::memcpy(out, &kDigitPairs[std::size_t{2} * value], 2);
}

// The eight decimal digits of `value` (below 10^8), leading zeros kept, as byte values 0 to 9
// in the order of memory, in one word: two halves of four digits, each split into two pairs and
// each pair into two digits, every lane at once. (x * 10486) >> 20 is x / 100 for x < 10^4, and
// (x * 103) >> 10 is x / 10 for x < 100; no lane's product reaches the next lane.
KALVOSH_INLINE std::uint64_t EightDigitValues(std::uint32_t value) noexcept {
  std::uint64_t lanes = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007F;
  lanes = (lanes - hundreds * 100) << 16 | hundreds;
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000F;
  lanes = (lanes - tens * 10) << 8 | tens;
  if constexpr (std::endian::native == std::endian::big) lanes = __builtin_bswap64(lanes);
  return lanes;
}

// The digits of EightDigitValues as characters.
KALVOSH_INLINE std::uint64_t AsCharacters(std::uint64_t digit_values) noexcept {
  return digit_values | 0x3030303030303030;
}

// Writes the digits of EightDigitValues as characters.
KALVOSH_INLINE void PutEightDigits(char* out, std::uint64_t digit_values) noexcept {
  const std::uint64_t characters = AsCharacters(digit_values);
  std::memcpy(out, &characters, 8);
}

// How many of the eight digits of EightDigitValues (not all zeros) stand before the trailing
// zeros.
KALVOSH_INLINE int DigitsBeforeTrailingZeros(std::uint64_t digit_values) noexcept {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  return 8 - (kLittle ? std::countl_zero(digit_values) : std::countr_zero(digit_values)) / 8;
}

// RoundToShownDigits in integer arithmetic, into `shown`: the kept digits are a quotient by a
// power of ten, the first dropped digit is read off the remainder, and the rounded digits are
// written all at once.
KALVOSH_INLINE void RoundLeadingDigits(LeadingDigits leading, int significant_digits,
                                       ShownDigits& shown) noexcept {
  shown.point = leading.point;
  const int kept = std::min(std::max(significant_digits, 1), kLeadingDigitCount);
  std::uint64_t digits = leading.digits;  // the kept digits, rounded
  if (kept < kLeadingDigitCount) {
    const int dropped = kLeadingDigitCount - kept;
    const std::uint64_t unit = kIntegerPowers[static_cast<std::size_t>(dropped)];
    const std::uint64_t tenth = kIntegerPowers[static_cast<std::size_t>(dropped - 1)];
    digits = DivideByPowerOfTen(leading.digits, dropped);
    const std::uint64_t rest = leading.digits - digits * unit;
    // The first dropped digit is rest / tenth: above 5 it rounds up, and 5 an odd last digit.
    // Added without a branch: it goes either way about as often.
    digits += std::uint64_t{rest >= 6 * tenth} | (std::uint64_t{rest >= 5 * tenth} & digits & 1);
    if (digits == kIntegerPowers[static_cast<std::size_t>(kept)]) {  // carried out of the first
      digits /= 10;
      ++shown.point;
    }
  }
  // The digits, zeros after the kept ones, as a block of eight, or as 8 + 8 + 2.
  if (kept <= 8) {
    const auto first = static_cast<std::uint32_t>(digits * kIntegerPowers[8 - kept]);
    const std::uint64_t first_values = EightDigitValues(first);
    PutEightDigits(shown.digits, first_values);
    shown.count = DigitsBeforeTrailingZeros(first_values);
    return;
  }
  constexpr std::uint64_t kTenTo10 = kIntegerPowers[10];
  const std::uint64_t rounded = digits * kIntegerPowers[static_cast<std::size_t>(18 - kept)];
  const auto first = static_cast<std::uint32_t>(rounded / kTenTo10);
  const std::uint64_t first_values = EightDigitValues(first);
  PutEightDigits(shown.digits, first_values);
  const std::uint64_t rest = rounded - first * kTenTo10;
  const auto middle = static_cast<std::uint32_t>(rest / 100);
  const auto last = static_cast<std::uint32_t>(rest % 100);
  const std::uint64_t middle_values = EightDigitValues(middle);
  PutEightDigits(shown.digits + 8, middle_values);
  PutTwoDigits(shown.digits + 16, last);
  if (last != 0) {
    shown.count = last % 10 != 0 ? 18 : 17;
  } else if (middle != 0) {
    shown.count = 8 + DigitsBeforeTrailingZeros(middle_values);
  } else {
    shown.count = DigitsBeforeTrailingZeros(first_values);
  }
}

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_INTEGER_STEPS_H_
