// The texts that the report writes besides its constants: date, time, a repeated character and
// numbers.
#ifndef KALVOSH_REPORT_VALUE_TEXT_H_
#define KALVOSH_REPORT_VALUE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvosh {

// The local date as MM-DD-YYYY (10 characters), from one clock reading. Empty when memory for
// the text cannot be had.
std::string DateText() noexcept;

// The local time as hh:mm:ss on the 24-hour clock (8 characters), from one clock reading of its
// own. Empty when memory for the text cannot be had.
std::string TimeText() noexcept;

// `count` copies of the first byte of `pattern` (of the byte 0 when `pattern` is empty). Empty
// for a count of 0 or less, and when memory for the text cannot be had.
std::string RepeatFirstChar(std::int32_t count, std::string_view pattern) noexcept;

// `value` in the report's number form: a sign column ("-" for a negative value, a blank for any
// other, zero and negative zero included), the body, and one blank. The body shows at most
// `significant_digits` significant digits (values below 1 count as 1), rounded by the first
// digit dropped alone, ties to even:
//   plain          1234567    100    .5    .0625    1.5
//   exponent form  1E+7    1.234568E+7    3.90625E-3
// The plain form is used while it needs no more than `significant_digits` integer digits, or
// no more than that many digits after the point; no zero stands before the point. Infinities
// come out as INF with their sign, a NaN as NAN. Empty only when memory for the result cannot
// be had.
std::string NumberText(long double value, int significant_digits) noexcept;

// Writes NumberText(value, 7) at the console cursor, without a line end. Allocates nothing.
void WriteNumber(long double value) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_REPORT_VALUE_TEXT_H_
