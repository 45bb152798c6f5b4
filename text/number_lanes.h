// Up to eight digits of eight doubles at once, in the lanes of an AVX-512 vector.
//
// NumberTextsTo's road where the processor has AVX-512 (the foundation, DQ and CD): each lane
// finds a double's decimal exponent and its first n + 1 digits (n the digits shown, 1 to 8) by
// products of doubles (the magnitude, 10^(16a) and 10^b, a tenth where the estimated exponent
// was one low), rounds them to n as ShortTextOf does, splits them into characters and lays out
// the exponent form. The product is not the x87 unit's, but within 2^-20.9 of the value n + 1
// digits long that the unit's 18 leading digits stand for; where that distance could change a
// digit (the product within 2^-19 of a whole number) the lane is left to the scalar road, as are
// the values that are not normal. So the digits are those of NumberTextTo, and the lanes depend
// on neither the x87 unit nor the rounding mode that the caller has set: every floating-point
// operation names its own rounding and suppresses its exceptions.
#ifndef KALVOSH_TEXT_NUMBER_LANES_H_
#define KALVOSH_TEXT_NUMBER_LANES_H_

#include <cstdint>

#include "text/short_road.h"

#if KALVOSH_SHORT_ROAD && defined(__x86_64__)
#define KALVOSH_VECTOR_LANES 1

namespace kalvosh::number_text {

constexpr int kVectorLanes = 8;

// What the lanes give: for each, what LayOut takes (the digits as characters, '0's after the
// last shown one, how many are shown, the point's position), and the text itself in the
// exponent form (16 bytes a lane, the first in the lowest, and its length).
struct LaneTexts {
  std::uint64_t texts[2 * kVectorLanes];
  std::int64_t length[kVectorLanes];
  std::uint64_t characters[kVectorLanes];
  std::int64_t count[kVectorLanes];
  std::int64_t point[kVectorLanes];
};

// Whether this processor runs TextsInVectorLanes.
bool VectorLanesSupported() noexcept;

// The digits of the eight doubles at `values` with `n` (1 to 8) significant digits, and their
// texts where those take the exponent form, into `lanes`. Bit k of the result is set when lane
// k's digits are there, and clear when that value is for the scalar road (not normal, or its
// product too near a whole number); bit 8 + k when its text is there too. Only where
// VectorLanesSupported().
unsigned TextsInVectorLanes(const double* values, int n, LaneTexts& lanes) noexcept;

}  // namespace kalvosh::number_text

#else
#define KALVOSH_VECTOR_LANES 0
#endif

#endif  // KALVOSH_TEXT_NUMBER_LANES_H_
