// The digit-class check.
//
// Does every byte of a text belong to a digit set, widened by extra characters that the caller
// allows? The digit set is chosen by the first character of a mode text, folded to upper case:
//
//   "D" decimal      0123456789
//   "O" octal        01234567
//   "H" hexadecimal  0123456789AaBbCcDdEeFf
//   "R" Roman        IiVvXx
//
// The rest of the mode are extra characters, taken exactly as written. A mode whose first
// character is no mode letter (the empty mode included) selects the decimal digits, and all of
// it, first character included, are extra characters. Texts are counted byte strings: every byte
// value, zero included, is an ordinary character, and bytes compare exactly. Only the mode
// letter is recognised without regard to case, and only for ASCII letters.
//
//   KALVOSH("0.2:4/6.8", ".:/")  == -1   // decimal digits, full stop, colon, slash
//   KALVOSH(" IVX-12 ", "R- ")   ==  0   // Roman digits, minus, blank: the 1 is not allowed
//   FirstDisallowed(" IVX-12 ", "R- ") == 6
//
// Both calls are pure, thread-safe, allocate nothing and never fail.
#ifndef KALVOSH_CHECK_KALVOSH_H_
#define KALVOSH_CHECK_KALVOSH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/version.h"

namespace kalvosh {

// The 1-based position of the first byte of `subject` that is outside the set allowed by
// `mode`, or 0 when every byte is allowed (always so for an empty subject).
std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) noexcept;

// -1 (true) when every byte of `subject` is in the set allowed by `mode`, 0 (false) otherwise.
std::int16_t KALVOSH(std::string_view subject, std::string_view mode) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_KALVOSH_H_
