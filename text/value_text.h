// The texts of the report that are no constants: numbers, a repeated character, and the date
// and time of a clock reading. Each is a function of the values it is given alone: no clock, no
// console, no state.
//
// Every call is in namespace kalvosh (kalvosh::NumberText); kalvosh::text is the name of the
// library's CMake target, not a namespace.
//
// Which to use for a number: NumberTextTo writes into a buffer of the caller's and allocates
// nothing, for many numbers or where allocating is not welcome; NumberText gives the same text
// as a std::string.
#ifndef KALVOSH_TEXT_VALUE_TEXT_H_
#define KALVOSH_TEXT_VALUE_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "check/api.h"
#include "kalvosh/kalvosh.h"

namespace kalvosh {

// Every call below is inline code over the C interface's calls (kalvosh/kalvosh.h), so that
// what crosses the library's boundary is plain and each std::string is made by the program's
// own standard library.
namespace internal {
// `length` bytes from `text` as a string; empty when memory for it cannot be had.
inline std::string TextOf(const char* text, std::size_t length) noexcept {
#if defined(__cpp_exceptions)
  try {
    return std::string(text, length);
  } catch (const std::bad_alloc&) {
    return {};
  }
#else
  return std::string(text, length);
#endif
}
}  // namespace internal

// A date as MM-DD-YYYY (10 characters), leading zeros kept. A field beyond two digits keeps its
// last two (the century of a year after 9999), so the text keeps its length. Empty when memory
// for the text cannot be had.
inline std::string DateText(int year, int month, int day) noexcept {
  char text[10];
  return internal::TextOf(text, kalvosh_date_text(text, sizeof text, year, month, day));
}

// A time of day as hh:mm:ss (8 characters) on the 24-hour clock, leading zeros kept. Empty when
// memory for the text cannot be had.
inline std::string TimeText(int hour, int minute, int second) noexcept {
  char text[8];
  return internal::TextOf(text, kalvosh_time_text(text, sizeof text, hour, minute, second));
}

// `count` copies of the first byte of `pattern` (of the byte 0 when `pattern` is empty). Empty
// for a count of 0 or less, and when memory for the text cannot be had.
inline std::string RepeatFirstChar(std::int32_t count, std::string_view pattern) noexcept {
  if (count <= 0) return {};
  // The byte itself, from the C call: one character written into a buffer of one.
  char byte = '\0';
  (void)kalvosh_repeat_first_char(&byte, 1, 1, pattern.data(), pattern.size());
#if defined(__cpp_exceptions)
  try {
    return std::string(static_cast<std::size_t>(count), byte);
  } catch (const std::bad_alloc&) {
    return {};
  }
#else
  return std::string(static_cast<std::size_t>(count), byte);
#endif
}

// `value` in the report's number form: a sign column ("-" for a negative value, a blank for any
// other, zero and negative zero included), the body, and one blank. The body shows at most
// `significant_digits` significant digits, rounded by the first digit dropped alone, ties to
// even:
//   plain          1234567    100    .5    .0625    1.5
//   exponent form  1E+7    1.234568E+7    3.90625E-3
// The plain form is used while it needs no more than `significant_digits` integer digits, or
// no more than that many digits after the point; no zero stands before the point. Infinities
// come out as INF with their sign, a NaN as NAN without one. Empty only when memory for the
// result cannot be had.
//
// The digit count: a count below 1 is taken as 1 (NumberText(1234, 0) is " 1E+3 "). No text
// shows more than 18 significant digits, which are all that the scaling below yields: with a
// larger count, the digits that the plain form needs past the 18th are written as zeros
// (NumberText(0x1p70L, 25) is " 1180591620717411300000 ", where 2^70 is
// 1180591620717411303424), and a larger count changes nothing but where the exponent form
// begins. From 4967 on every value has the plain form (the least subnormal of the 80-bit format
// needs 4950 zeros and 17 digits after the point), so every count above 4967 gives the text of
// 4967.
//
// Where long double is the x87's 80-bit format, its encodings that the x87 unit does not take
// as numbers are written as it reads them: an unnormal, a pseudo-infinity or a pseudo-NaN (the
// integer bit clear under a nonzero exponent) as " NAN ", whatever its sign, and a
// pseudo-denormal (the integer bit set under a zero exponent) as its value, that of the same
// significand under the least normal exponent, with its sign.
//
// The digits are those of the x87 unit's steps under the report's control word: the value is
// scaled by powers of ten with each product and quotient rounded to a 64-bit significand (ties
// to even), and the result rounded to an integer. Every processor gives the same texts for the
// same value of the 80-bit format: where there is no x87 unit the steps are taken in software.
// A long double of another format is first taken as the 80-bit format holds it: rounded to a
// 64-bit significand, ties to even, within the 80-bit exponent range (2^-16382 to below
// 2^16384). Below that range it is rounded to a multiple of the least subnormal, 2^-16445, so a
// magnitude of 2^-16446 or less is written as 0 (without a sign); a magnitude that rounds to
// 2^16384 or more (binary128 values from (2 - 2^-64) * 2^16383) is written as INF with its
// sign. Where long double is a double, every value is held exactly.
inline std::string NumberText(long double value, int significant_digits) noexcept {
  // Room for every text of up to 18 significant digits; a larger count can ask for a plain
  // text of thousands of characters, which is then written where the string has its room.
  char area[32];
  const std::size_t length = kalvosh_number_textl(area, sizeof area, value, significant_digits);
  if (length <= sizeof area) return internal::TextOf(area, length);
  std::string text;
#if defined(__cpp_exceptions)
  try {
    text.assign(length, ' ');
  } catch (const std::bad_alloc&) {
    return {};
  }
#else
  text.assign(length, ' ');
#endif
  (void)kalvosh_number_textl(text.data(), text.size(), value, significant_digits);
  return text;
}

// NumberText written into [first, last) without allocating, in the manner of std::to_chars:
// on success `ptr` is one past the last character written and `ec` is empty; when the text does
// not fit, `ptr` is `last`, `ec` is std::errc::value_too_large and the range is left alone.
// With 7 significant digits no text is longer than kLongestReportNumber characters.
inline std::to_chars_result NumberTextTo(char* first, char* last, long double value,
                                         int significant_digits) noexcept {
  const std::size_t room = last > first ? static_cast<std::size_t>(last - first) : 0;
  const std::size_t length = kalvosh_number_textl(first, room, value, significant_digits);
  if (length > room) return {last, std::errc::value_too_large};
  return {first + length, std::errc{}};
}
inline constexpr int kLongestReportNumber = KALVOSH_LONGEST_REPORT_NUMBER;  // "-1.234568E-4951 "

// The texts of the `count` doubles at `values`, each as NumberTextTo writes it, one after
// another into [area, area + size): text i ends at area + ends[i] and begins where text i - 1
// ends (text 0 at area). Returns how many were written: `count`, or fewer when the next text
// did not fit, which is then not written, nor any after it. `ends` has room for `count`
// offsets. Nothing past the texts is written. Up to 8 significant digits it writes many values
// in less time than one call of NumberTextTo each: eight at once in the lanes of a vector where
// the processor has AVX-512, else two values' steps side by side.
KALVOSH_API std::size_t NumberTextsTo(const double* values, std::size_t count,
                                      int significant_digits, char* area, std::size_t size,
                                      std::size_t* ends) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_TEXT_VALUE_TEXT_H_
