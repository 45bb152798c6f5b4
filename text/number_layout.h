// A value's whole text, plain or in exponent form: its form, its length and its characters.
#ifndef KALVOSH_TEXT_NUMBER_LAYOUT_H_
#define KALVOSH_TEXT_NUMBER_LAYOUT_H_

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/integer_scaling.h"
#include "text/integer_steps.h"
#include "text/number_steps.h"
#include "text/software_scaling.h"

namespace kalvosh::number_text {

// The whole text of a value: a word ("0", "INF", "NAN") or shown digits, plain or in exponent
// form, after the sign column. Built in place: the digits are not copied on their way out.
struct NumberForm {
  char sign = ' ';
  std::string_view word;
  bool exponent_form = false;
  int exponent_digits = 0;  // of the exponent form's exponent
  ShownDigits shown;
};

// Whether the plain form of `shown` would need more than `significant_digits` digits before
// the point (for a whole number) or after it (otherwise).
KALVOSH_INLINE bool NeedsExponentForm(const ShownDigits& shown, int significant_digits) noexcept {
  if (shown.point >= shown.count) return shown.point > significant_digits;
  return shown.count - shown.point > significant_digits;
}

// The exponent of the exponent form: the first shown digit stands before the point.
inline int ExponentOf(const ShownDigits& shown) noexcept { return shown.point - 1; }

// How many decimal digits a value from 0 to 9999 takes. Every decimal exponent of a long double
// is within that: a value is taken as the 80-bit format holds it, so its magnitude is at most
// 4951.
KALVOSH_INLINE int DecimalDigitCount(int value) noexcept {
  return DecimalExponentOfWhole(static_cast<std::uint64_t>(value) | 1) + 1;
}

// Chooses the plain or the exponent form for `form.shown` with `n` significant digits.
KALVOSH_INLINE void ChooseLayout(NumberForm& form, int n) noexcept {
  form.exponent_form = NeedsExponentForm(form.shown, n);
  const int exponent = ExponentOf(form.shown);
  form.exponent_digits = DecimalDigitCount(exponent < 0 ? -exponent : exponent);
}

// The form of a value whose class the C library tells: infinities, NaNs, and on the x87 unit
// the encodings that it does not take as numbers. Telling it is an x87 step that a signalling
// NaN or a pseudo-denormal raises an exception in, so it runs with the program's control word.
//
// Without the unit's road, a value is taken as the 80-bit format holds it (value_text.h): one
// that rounds to zero there is written as 0, one beyond its range as INF.
inline void FormOfAnyValue(long double value, int n, NumberForm& form) noexcept {
  [[maybe_unused]] const ReportFpuScope fpu;
  if (std::isnan(value)) {
    form.word = "NAN";
    return;
  }
  if (value == 0) {
    form.word = "0";
    return;
  }
  if (std::signbit(value)) form.sign = '-';
  if (std::isinf(value)) {
    form.word = "INF";
    return;
  }
#if KALVOSH_X87_EXTENDED
  ShowDigits(std::fabs(value), n, form.shown);
#else
  const soft_x87::Extended magnitude = SoftExtendedOf(std::fabs(value));
  if (magnitude.significand == 0) {
    form.sign = ' ';
    form.word = "0";
    return;
  }
  if (soft_x87::IsInfinite(magnitude)) {
    form.word = "INF";
    return;
  }
  RoundLeadingDigits(ScaleInSoftware(magnitude), n, form.shown);
#endif
  ChooseLayout(form, n);
}

// The form of `value` into `form`, which is as NumberForm{} leaves it.
KALVOSH_INLINE void FormOf(long double value, int significant_digits, NumberForm& form) noexcept {
  const int n = std::clamp(significant_digits, 1, kMostSignificantDigits);
#if KALVOSH_X87_EXTENDED
  const ExtendedBits bits = BitsOf(value);
  if (!bits.Ordinary()) {
    FormOfAnyValue(value, n, form);
  } else if (bits.Zero()) {
    form.word = "0";
  } else {
    if (bits.Negative()) form.sign = '-';
    ShowOrdinaryDigits(std::fabs(value), bits, n, form.shown);
    ChooseLayout(form, n);
  }
#else
  FormOfAnyValue(value, n, form);
#endif
}

// The number of characters WriteText writes for `form`, sign column and trailing blank included.
KALVOSH_INLINE std::size_t TextLength(const NumberForm& form) noexcept {
  if (!form.word.empty()) return form.word.size() + 2;
  const ShownDigits& s = form.shown;
  int body = 0;
  if (form.exponent_form) {
    body = (s.count > 1 ? s.count + 1 : 1) + 2 + form.exponent_digits;
  } else if (s.point >= s.count) {
    body = s.point;  // digits, then zeros up to the point
  } else if (s.point > 0) {
    body = s.count + 1;  // digits with the point among them
  } else {
    body = 1 - s.point + s.count;  // the point, zeros, digits
  }
  return static_cast<std::size_t>(body) + 2;
}

// Copies `n` characters, from kSize to twice that, in two overlapping moves of kSize each.
template <std::size_t kSize>
void PutOverlapping(char* at, const char* from, std::size_t n) noexcept {
  char head[kSize], tail[kSize];
  std::memcpy(head, from, kSize);
  std::memcpy(tail, from + n - kSize, kSize);
  std::memcpy(at, head, kSize);
  std::memcpy(at + n - kSize, tail, kSize);
}

// Copies `count` (0 to 32) characters from `from` to `at` in at most two moves of one fixed
// size, and returns the end of the copy. Neither side is touched beyond `count`.
KALVOSH_INLINE char* PutShort(char* at, const char* from, int count) noexcept {
  const auto n = static_cast<std::size_t>(count);
  if (n >= 16) {
    PutOverlapping<16>(at, from, n);
  } else if (n >= 8) {
    PutOverlapping<8>(at, from, n);
  } else if (n >= 4) {
    PutOverlapping<4>(at, from, n);
  } else if (n > 0) {
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  return at + n;
}

// Copies `count` characters of any length (0 or more) from `from` to `at`.
KALVOSH_INLINE char* Put(char* at, const char* from, int count) noexcept {
  constexpr int kShort = 32;
  for (; count > kShort; count -= kShort, from += kShort) at = PutShort(at, from, kShort);
  return PutShort(at, from, count);
}

// Writes `count` zeros (0 or more).
KALVOSH_INLINE char* PutZeros(char* at, int count) noexcept {
  static constexpr char kZeros[] = "00000000000000000000000000000000";
  constexpr int kShort = 32;
  for (; count > kShort; count -= kShort) at = PutShort(at, kZeros, kShort);
  return PutShort(at, kZeros, count);
}

// The two characters of a pair from the table, the first in the lowest byte.
KALVOSH_INLINE std::uint32_t PairWord(std::uint32_t value) noexcept {
  const auto* pair = reinterpret_cast<const unsigned char*>(&kDigitPairs[std::size_t{2} * value]);
  return pair[0] | std::uint32_t{pair[1]} << 8;
}

// Stores the four characters of `word`, the first in its lowest byte, in memory order.
KALVOSH_INLINE void PutFourCharacters(char* at, std::uint32_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(at, &word, 4);
}

// Writes "E+" or "E-", the magnitude of `exponent` (at most 9999, `count` digits) without
// leading zeros, and the text's closing blank: 4 to 7 characters put together in one word and
// stored as its first four and its last four, since how many digits the exponent has goes
// either way at random.
KALVOSH_INLINE void PutExponentAndBlank(char* at, int exponent, int count) noexcept {
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  const std::uint32_t digits =
      (PairWord(magnitude / 100) | PairWord(magnitude % 100) << 16) >> (8 * (4 - count));
  const std::uint64_t text = std::uint64_t{'E'} |
                             (exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'}) << 8 |
                             std::uint64_t{digits} << 16 | std::uint64_t{' '} << (8 * (count + 2));
  const int length = count + 3;
  PutFourCharacters(at, static_cast<std::uint32_t>(text));
  PutFourCharacters(at + length - 4, static_cast<std::uint32_t>(text >> (8 * (length - 4))));
}

// Writes the exponent form and the closing blank.
KALVOSH_INLINE void WriteExponentFormAndBlank(const ShownDigits& s, int exponent_digits,
                                              char* at) noexcept {
  *at++ = s.digits[0];
  if (s.count > 1) {
    *at++ = '.';
    at = PutShort(at, s.digits + 1, s.count - 1);
  }
  PutExponentAndBlank(at, ExponentOf(s), exponent_digits);
}

KALVOSH_INLINE char* WritePlainForm(const ShownDigits& s, char* at) noexcept {
  if (s.point >= s.count) {
    at = Put(at, s.digits, s.count);
    return PutZeros(at, s.point - s.count);
  }
  if (s.point > 0) {
    at = Put(at, s.digits, s.point);
    *at++ = '.';
    return Put(at, s.digits + s.point, s.count - s.point);
  }
  *at++ = '.';
  at = PutZeros(at, -s.point);
  return Put(at, s.digits, s.count);
}

// Writes the TextLength(form) characters of `form` from `at`.
KALVOSH_INLINE void WriteText(const NumberForm& form, char* at) noexcept {
  *at++ = form.sign;
  if (form.exponent_form) {
    WriteExponentFormAndBlank(form.shown, form.exponent_digits, at);
    return;
  }
  if (!form.word.empty()) {
    at = PutShort(at, form.word.data(), static_cast<int>(form.word.size()));
  } else {
    at = WritePlainForm(form.shown, at);
  }
  *at = ' ';
}

#if KALVOSH_X87_EXTENDED
// The decimal digits of `whole` (below 10^6) as characters in a word, the first in the lowest
// byte as the x87 unit's processors store them, and how many there are. Numbers below 100, the
// report's truth values among them, take theirs from the table of pairs.
struct WordDigits {
  std::uint64_t characters;
  int count;
};

KALVOSH_INLINE WordDigits DigitsOfSmallWhole(std::uint64_t whole) noexcept {
  if (whole < 100) {
    const int count = 1 + int{whole >= 10};
    return {PairWord(static_cast<std::uint32_t>(whole)) >> (8 * (2 - count)), count};
  }
  const int count = DecimalExponentOfWhole(whole) + 1;
  const std::uint64_t values = EightDigitValues(static_cast<std::uint32_t>(whole));
  return {AsCharacters(values) >> (8 * (8 - count)), count};
}

// The text of 0 or of a whole number below 10^6 that shows all its digits: the sign column,
// the digits as they are and a blank, which is the plain form with nothing rounded and no
// point. It is put together in one word and stored from there, with no branch that tells 0 from
// other numbers.
KALVOSH_INLINE std::to_chars_result WriteSmallWhole(char* first, char* last, bool negative,
                                                    WordDigits digits) noexcept {
  const auto length = static_cast<std::size_t>(digits.count) + 2;  // 3 to 8
  if (last < first || static_cast<std::size_t>(last - first) < length) {
    return {last, std::errc::value_too_large};
  }
  const std::uint64_t text = (negative ? std::uint64_t{'-'} : std::uint64_t{' '}) |
                             digits.characters << 8 |
                             std::uint64_t{' '} << (8 * (digits.count + 1));
  if (length >= 4) {  // the first four bytes and the last four, which may overlap
    PutFourCharacters(first, static_cast<std::uint32_t>(text));
    PutFourCharacters(first + length - 4, static_cast<std::uint32_t>(text >> (8 * (length - 4))));
  } else {
    const auto head = static_cast<std::uint16_t>(text);
    std::memcpy(first, &head, 2);
    first[2] = static_cast<char>(text >> 16);
  }
  return {first + length, std::errc{}};
}
#endif

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_NUMBER_LAYOUT_H_
