// The steps behind the number texts of text/value_text.h, open to their tests and benchmarks.
//
// A finite non-zero value becomes text in three steps: its magnitude is scaled to 18 leading
// decimal digits (ScaleToLeadingDigits), those are rounded to the digits shown
// (RoundToShownDigits), and the shown digits are laid out plain or in exponent form. Those two
// steps are the reference; the texts take ShownDigitsOf, which gives the same digits faster.
#ifndef KALVOSH_TEXT_NUMBER_TEXT_H_
#define KALVOSH_TEXT_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace kalvosh::number_text {

// How many decimal digits the scaling yields; rounding to fewer is done on these digits alone.
inline constexpr int kLeadingDigitCount = 18;

// A magnitude as `digits` * 10^(point - 18): `digits` lies in [10^17, 10^18), and `point` is
// the number of digits before the decimal point in plain notation (0 for magnitudes in
// [0.1, 1), -2 for [0.001, 0.01)).
struct LeadingDigits {
  std::uint64_t digits;
  int point;
};

// The digits a text shows: `digits[0 .. count)` as characters '0'-'9', the first and the last
// of them non-zero (a lone "1" after a carry), with `point` as in LeadingDigits.
struct ShownDigits {
  char digits[kLeadingDigitCount];
  int count;
  int point;
};

// 10^exponent for 0 <= exponent <= 4096 from the power tables: exact up to 10^27, otherwise a
// product of correctly rounded table entries, each product rounded once more (to a 64-bit
// significand, ties to even, on every processor).
long double PowerOfTen(int exponent) noexcept;

// The magnitude times the power of ten that brings it into [10^17, 10^18), rounded to the
// nearest integer (ties to even), for any finite `magnitude` > 0 (subnormals included) that
// the 80-bit format holds (value_text.h). The product is taken as the x87 unit takes it under
// the program's control word, each step rounded to a 64-bit significand, so where the power of
// ten is inexact the digits can be one unit off in the last place. On an x86 processor whose
// long double is the 80-bit format the unit itself computes; elsewhere
// ScaleToLeadingDigitsInSoftware does.
LeadingDigits ScaleToLeadingDigits(long double magnitude) noexcept;

// ScaleToLeadingDigits by the same steps in integer arithmetic (text/soft_x87.h), bit for bit
// the unit's result, on any processor.
LeadingDigits ScaleToLeadingDigitsInSoftware(long double magnitude) noexcept;

// `leading` rounded to `significant_digits` (1 or more) digits and stripped of trailing zeros.
// Only the first digit dropped decides: below 5 the kept digits stand, above 5 the last kept
// digit goes up by one, and a 5 raises it only when it is odd. A carry out of the first digit
// leaves "1" and one more digit before the point.
ShownDigits RoundToShownDigits(LeadingDigits leading, int significant_digits) noexcept;

// RoundToShownDigits(ScaleToLeadingDigits(magnitude), significant_digits), bit for bit, by the
// same floating-point operations with less around them. Under a control word other than the
// program's it takes the reference steps themselves.
ShownDigits ShownDigitsOf(long double magnitude, int significant_digits) noexcept;

// The length of NumberText(value, significant_digits), found without writing it: what the C
// interface's number texts say a buffer too short for the text needs.
std::size_t NumberTextLength(long double value, int significant_digits) noexcept;

// The roads of NumberTextsTo for up to 8 significant digits: two values' steps side by side, or
// eight values in the lanes of a vector (text/number_lanes.h) where the processor has AVX-512.
// Both write the texts of NumberTextTo; values that a road does not take go to NumberTextTo.
enum class TextsRoad { kPairs, kVectorLanes };

// Whether `road` is in this build and runs on this processor (kPairs always).
bool TextsRoadSupported(TextsRoad road) noexcept;

// NumberTextsTo on `road`, which must be supported.
std::size_t NumberTextsOnRoad(TextsRoad road, const double* values, std::size_t count,
                              int significant_digits, char* area, std::size_t size,
                              std::size_t* ends) noexcept;

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_NUMBER_TEXT_H_
