// NumberTextTo for up to eight digits of a normal value, its text put together in two words.
//
// Up to eight significant digits of a normal value that the integer scaling takes: the digits
// are rounded in one step without a branch, and the text is put together in two words and
// stored from there.
#ifndef KALVOSH_TEXT_SHORT_ROAD_H_
#define KALVOSH_TEXT_SHORT_ROAD_H_

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/first_digits.h"
#include "text/integer_scaling.h"
#include "text/integer_steps.h"
#include "text/number_layout.h"
#include "text/number_steps.h"

namespace kalvosh::number_text {

#if KALVOSH_INTEGER_SCALING
#define KALVOSH_SHORT_ROAD 1

// A text of at most 16 characters, the first in the lowest byte.
struct ShortText {
  Uint128 characters;
  int length;
};

// The lowest `count` (0 to 8) bytes of `word`.
KALVOSH_INLINE std::uint64_t LowBytes(std::uint64_t word, int count) noexcept {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

KALVOSH_INLINE Uint128 At(std::uint64_t word, int byte) noexcept {
  return Uint128{word} << (8 * byte);
}

// The largest decimal exponent, either way, of a value on the short road: the integer scaling
// takes powers up to 10^(kPowerTableSize - 1) either way, and the leading digits' exponent lies
// within 18 of that, one more after a carry.
constexpr int kShortRoadExponentBound = kPowerTableSize + kLeadingDigitCount + 1;

// The end of the exponent form for each exponent from -kShortRoadExponentBound to
// kShortRoadExponentBound, "E+5 " to "E-530 ": its characters from the lowest byte, and its
// length (4 to 6) in the top byte.
constexpr std::array<std::uint64_t, 2 * kShortRoadExponentBound + 1> kExponentEndings = [] {
  std::array<std::uint64_t, 2 * kShortRoadExponentBound + 1> endings{};
  for (int exponent = -kShortRoadExponentBound; exponent <= kShortRoadExponentBound; ++exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    std::uint64_t text = 'E' | (exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'}) << 8;
    int length = 2;
    for (int power = 100; power >= 1; power /= 10) {
      if (magnitude >= power || power == 1) {
        text |= std::uint64_t('0' + magnitude / power % 10) << (8 * length++);
      }
    }
    text |= std::uint64_t{' '} << (8 * length++);
    const int entry = exponent + kShortRoadExponentBound;
    endings[static_cast<std::size_t>(entry)] = text | std::uint64_t(length) << 56;
  }
  return endings;
}();

// The text of `digits` (1 to 8 of them before the point's position `point`, no trailing zero,
// as characters in `characters` followed by '0's) with `n` (1 to 8) significant digits after
// the sign column `sign`, for a decimal exponent of at most kShortRoadExponentBound either way.
KALVOSH_INLINE ShortText LayOut(char sign, std::uint64_t characters, int count, int point,
                                int n) noexcept {
  const Uint128 sign_column = static_cast<unsigned char>(sign);
  // The exponent form when the plain one needs more than n digits before the point or after
  // it. Told first by the point alone, which is known well before the count of digits: a branch
  // on the count would be taken at random, and only after the digits are made.
  const bool plain_possible = (point <= n) & (point > -n);
  if (!plain_possible || count - point > n) {
    // d[.ddd]E±x[xx]: the digits shown (the '0's after them cleared), the point after the
    // first unless it is the only one, then the ending from the table.
    const int entry = point - 1 + kShortRoadExponentBound;
    const std::uint64_t ending = kExponentEndings[static_cast<std::size_t>(entry)];
    // count is 1 to 8; the shift is kept below 64 all the same.
    const std::uint64_t shown = characters & (~std::uint64_t{0} >> ((64 - 8 * count) & 63));
    const std::uint64_t point_character = count > 1 ? std::uint64_t{'.'} : 0;
    const int mantissa = count > 1 ? count + 1 : 1;
    const Uint128 mantissa_text =
        Uint128{shown & 0xFF} | Uint128{point_character} << 8 | Uint128{shown >> 8} << 16;
    return {sign_column | mantissa_text << 8 | At(ending & 0x00FFFFFFFFFFFFFF, 1 + mantissa),
            1 + mantissa + static_cast<int>(ending >> 56)};
  }
  if (point >= count) {  // digits and zeros up to the point
    return {sign_column | At(LowBytes(characters, point), 1) | At(' ', point + 1), point + 2};
  }
  if (point > 0) {  // digits, the point, digits
    return {sign_column | At(LowBytes(characters, point), 1) | At('.', point + 1) |
                At(LowBytes(characters >> (8 * point), count - point), point + 2) |
                At(' ', count + 2),
            count + 3};
  }
  // The point, zeros, digits: digits laid over '0's keep their own value.
  const int zeros = -point;
  const std::uint64_t zero_text = 0x3030303030303030 & ((std::uint64_t{1} << (8 * zeros)) - 1);
  return {sign_column | At('.', 1) | At(zero_text, 2) | At(LowBytes(characters, count), 2 + zeros) |
              At(' ', 2 + zeros + count),
          count + zeros + 3};
}

// Stores the `length` (3 to 16) characters of `text` at `at`, in two moves that may overlap.
KALVOSH_INLINE void PutShortText(char* at, Uint128 text, int length) noexcept {
  const auto n = static_cast<std::size_t>(length);
  if (n >= 8) {
    const auto head = static_cast<std::uint64_t>(text);
    const auto tail = static_cast<std::uint64_t>(text >> (8 * (n - 8)));
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    const auto head = static_cast<std::uint32_t>(text);
    const auto tail = static_cast<std::uint32_t>(text >> (8 * (n - 4)));
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else {
    const auto head = static_cast<std::uint16_t>(text);
    std::memcpy(at, &head, 2);
    at[2] = static_cast<char>(text >> 16);
  }
}

// The text of a value whose 18 leading digits are `leading`, with `n` (1 to 8) significant
// digits after the sign column (a minus when `negative`).
KALVOSH_INLINE ShortText ShortTextOf(LeadingDigits leading, bool negative, int n) noexcept {
  // RoundLeadingDigits for n digits: the first dropped digit is 6 or more when adding four
  // tenths of a unit carries into the kept ones, and 5 when only adding five does.
  const int dropped = kLeadingDigitCount - n;
  const std::uint64_t tenth = kIntegerPowers[static_cast<std::size_t>(dropped - 1)];
  const std::uint64_t six_up = DivideByPowerOfTen(leading.digits + 4 * tenth, dropped);
  const std::uint64_t five_up = DivideByPowerOfTen(leading.digits + 5 * tenth, dropped);
  const std::uint64_t kept = six_up + ((five_up - six_up) & six_up & 1);
  std::uint64_t block = kept * kIntegerPowers[static_cast<std::size_t>(8 - n)];
  int point = leading.point;
  if (block == kIntegerPowers[8]) {  // carried out of the first digit
    block = kIntegerPowers[7];
    ++point;
  }
  const std::uint64_t values = EightDigitValues(static_cast<std::uint32_t>(block));
  return LayOut(negative ? '-' : ' ', AsCharacters(values), DigitsBeforeTrailingZeros(values),
                point, n);
}

// The fields of a normal double as the 80-bit format holds it, read from its own bits: its
// significand with the integer bit made explicit, its exponent rebiased. `normal` is cleared
// when the double is not normal (zero, subnormal, infinite, NaN), whose fields these are not.
KALVOSH_INLINE ExtendedBits BitsOfDouble(double value, bool& normal) noexcept {
  const auto encoding = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<unsigned>(encoding >> 52 & 0x7FF);
  normal &= biased - 1 < 0x7FE;
  return {encoding << 11 | kIntegerBit,
          static_cast<std::uint16_t>((encoding >> 48 & 0x8000) |
                                     (biased + ExtendedBits::kBias - 1023))};
}

// ShortTextOf for an ordinary normal value of `bits`, with `n` (1 to 8) significant digits,
// into `text`, from its digits rounded from one product (RoundedDigitsOf); false, with `text`
// not to be used, when those cannot be told.
KALVOSH_INLINE bool ShortTextFromFirstDigits(ExtendedBits bits, int n, ShortText& text) noexcept {
  RoundedDigits rounded{};
  if (!RoundedDigitsOf(bits.BiasedExponent() - ExtendedBits::kBias, bits.significand, n, rounded)) {
    return false;
  }
  std::uint64_t block = rounded.digits * kIntegerPowers[static_cast<std::size_t>(8 - n)];
  int point = rounded.exponent + 1;
  if (block == kIntegerPowers[8]) {  // carried out of the first digit
    block = kIntegerPowers[7];
    ++point;
  }
  const std::uint64_t characters = EightDigitCharacters(static_cast<std::uint32_t>(block));
  text = LayOut(bits.Negative() ? '-' : ' ', characters,
                DigitsBeforeTrailingZeros(characters ^ 0x3030303030303030), point, n);
  return true;
}

// `text` written at `first` as NumberTextTo writes it into [first, last).
KALVOSH_INLINE std::to_chars_result PutText(char* first, char* last,
                                            const ShortText& text) noexcept {
  if (last < first || last - first < text.length) return {last, std::errc::value_too_large};
  PutShortText(first, text.characters, text.length);
  return {first + text.length, std::errc{}};
}

// NumberTextTo of a value whose 18 leading digits are `leading`, with `n` (1 to 8)
// significant digits after the sign column (a minus when `negative`).
KALVOSH_INLINE std::to_chars_result PutOnShortRoad(char* first, char* last, LeadingDigits leading,
                                                   bool negative, int n) noexcept {
  return PutText(first, last, ShortTextOf(leading, negative, n));
}

// NumberTextTo for an ordinary normal value of `bits` with `n` (1 to 8) significant digits,
// into `result`; false, with nothing written, when the value is beyond the short road.
KALVOSH_INLINE bool WriteOnShortRoad(char* first, char* last, ExtendedBits bits, int n,
                                     std::to_chars_result& result) noexcept {
  LeadingDigits leading{};
  if (const std::uint64_t whole = bits.WholeBelowTenTo18(); whole != 0) {
    leading = LeadingDigitsOfWhole(whole, DecimalExponentOfWhole(whole));
  } else {
    leading = ScaleInIntegers(bits);
    if (leading.digits == 0) return false;
  }
  result = PutOnShortRoad(first, last, leading, bits.Negative(), n);
  return true;
}
#else
#define KALVOSH_SHORT_ROAD 0
#endif

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_SHORT_ROAD_H_
