// The number texts' entry points: NumberText, NumberTextTo, the C calls and the reference steps.
//
// ShownDigitsOf is the road the texts take. It makes the same floating-point operations as
// ScaleToLeadingDigits, in the same order and with the same rounding, so its digits are those of
// the reference steps bit for bit; around them it is cheap: the binary exponent comes from the
// value's bits, the powers of ten below 10^512 from a table of their results, the product is
// rounded to an integer by one x87 store under the rounding mode already in force, whole numbers
// skip the floating-point steps (for them every step is exact), the rounding to the digits shown
// is integer arithmetic on the 18 digits, and the digits are made eight at a time. NumberTextTo
// writes 0 and the whole numbers below 10^6 that show all their digits straight from a word, and
// up to eight digits of other normal values from one product by a table power
// (text/first_digits.h), where that product tells the unit's digits, which it almost always does.
//
// Without an x87 unit (or with KALVOSH_SOFTWARE_X87) the texts take a plainer road: the value
// is taken as the 80-bit format holds it, and ScaleInSoftware makes the reference steps in
// integer arithmetic (text/soft_x87.h), each rounded as the unit rounds it.
//
// The steps are in headers of their own, included here alone so that the common road folds into
// the entry points: text/number_steps.h (what every road shares), text/software_scaling.h,
// text/integer_steps.h, text/integer_scaling.h, text/first_digits.h, text/number_layout.h and
// text/short_road.h. NumberTextsTo's vector lanes are in text/number_lanes_x86.cc.
#include "text/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "kalvosh/kalvosh.h"
#include "text/integer_scaling.h"
#include "text/integer_steps.h"
#include "text/number_lanes.h"
#include "text/number_layout.h"
#include "text/number_steps.h"
#include "text/short_road.h"
#include "text/software_scaling.h"
#include "text/value_text.h"

namespace kalvosh {
namespace number_text {
namespace {

#if KALVOSH_X87_UNIT
// `x` (0 <= x < 2^63) rounded to the nearest integer, a tie going to the even neighbour.
std::uint64_t RoundToIntegerTiesToEven(long double x) noexcept {
  const auto whole = static_cast<std::uint64_t>(x);                  // truncates
  const long double fraction = x - static_cast<long double>(whole);  // exact
  const bool up = fraction > 0.5L || (fraction == 0.5L && whole % 2 == 1);
  return up ? whole + 1 : whole;
}
#endif

// Whether dropping the digits after `last_kept` raises it: the first dropped digit decides on
// its own, and a 5 raises only an odd last digit.
bool RoundsUp(char last_kept, char first_dropped) noexcept {
  if (first_dropped != '5') return first_dropped > '5';
  return (last_kept - '0') % 2 == 1;
}

// Adds one to the last of the first `kept` digits of `shown`. Nines turn to zeros as the carry
// moves left; a carry out of the first digit leaves 1 followed by zeros and one more digit
// before the point.
void AddOneInLastPlace(ShownDigits& shown, int kept) noexcept {
  int i = kept - 1;
  while (i >= 0 && shown.digits[i] == '9') {
    shown.digits[i] = '0';
    --i;
  }
  if (i >= 0) {
    ++shown.digits[i];
  } else {
    shown.digits[0] = '1';
    ++shown.point;
  }
}

// NumberTextTo for any value, by way of its form. Kept out of line: folded into NumberTextTo,
// its registers and stack would weigh on the short roads too.
[[gnu::noinline]] std::to_chars_result WriteOnGeneralRoad(char* first, char* last,
                                                          const long double& value,
                                                          int significant_digits) noexcept {
  NumberForm form;
  FormOf(value, significant_digits, form);
  const std::size_t length = TextLength(form);
  if (last < first || static_cast<std::size_t>(last - first) < length) {
    return {last, std::errc::value_too_large};
  }
  WriteText(form, first);
  return {first + length, std::errc{}};
}

}  // namespace

#if KALVOSH_X87_UNIT
long double PowerOfTen(int exponent) noexcept { return PowerOfTenSteps(exponent); }

LeadingDigits ScaleToLeadingDigits(long double magnitude) noexcept {
  [[maybe_unused]] const ReportFpuScope fpu;
  PinInMemory(magnitude);
  const ScaledMagnitude s = ScaleIntoLeadingRange<PowerOfTen>(magnitude, std::ilogb(magnitude));
  LeadingDigits leading = LeadingDigitsOf(RoundToIntegerTiesToEven(s.scaled), s.exponent);
  PinInMemory(leading);
  return leading;
}
#else
long double PowerOfTen(int exponent) noexcept {
  return soft_x87::ToFloat<long double>(SoftPowerOfTen(exponent));
}

LeadingDigits ScaleToLeadingDigits(long double magnitude) noexcept {
  return ScaleToLeadingDigitsInSoftware(magnitude);
}
#endif

LeadingDigits ScaleToLeadingDigitsInSoftware(long double magnitude) noexcept {
  return ScaleInSoftware(SoftExtendedOf(magnitude));
}

ShownDigits RoundToShownDigits(LeadingDigits leading, int significant_digits) noexcept {
  ShownDigits shown{};
  shown.point = leading.point;
  std::uint64_t rest = leading.digits;
  for (int i = kLeadingDigitCount - 1; i >= 0; --i) {
    shown.digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  int kept = std::min(std::max(significant_digits, 1), kLeadingDigitCount);
  if (kept < kLeadingDigitCount && RoundsUp(shown.digits[kept - 1], shown.digits[kept])) {
    AddOneInLastPlace(shown, kept);
  }
  while (kept > 1 && shown.digits[kept - 1] == '0') --kept;
  shown.count = kept;
  return shown;
}

ShownDigits ShownDigitsOf(long double magnitude, int significant_digits) noexcept {
  ShownDigits shown{};
  ShowDigits(magnitude, significant_digits, shown);
  return shown;
}

std::size_t NumberTextLength(long double value, int significant_digits) noexcept {
  NumberForm form;
  FormOf(value, significant_digits, form);
  return TextLength(form);
}

}  // namespace number_text

namespace {

// NumberTextTo's roads, which the C interface's number texts take as well.
KALVOSH_INLINE std::to_chars_result WriteNumberText(char* first, char* last,
                                                    const long double& value,
                                                    int significant_digits) noexcept {
#if KALVOSH_SHORT_ROAD
  // Most values are normal and neither below 1 nor 2^60 or more: no whole number below 10^18.
  // Those go to the scaling at once, without the tests for the whole numbers.
  if (const number_text::ExtendedBits bits = number_text::BitsOf(value);
      significant_digits <= 8 && bits.Ordinary() &&
      static_cast<unsigned>(bits.BiasedExponent() - number_text::ExtendedBits::kBias) > 59 &&
      bits.BiasedExponent() != 0) {
    const int n = std::max(significant_digits, 1);
    if (number_text::ShortText text{}; number_text::ShortTextFromFirstDigits(bits, n, text)) {
      return number_text::PutText(first, last, text);
    }
    if (const number_text::LeadingDigits leading = number_text::ScaleInIntegers(bits);
        leading.digits != 0) {
      return number_text::PutOnShortRoad(first, last, leading, bits.Negative(), n);
    }
  }
#endif
#if KALVOSH_X87_EXTENDED
  std::uint64_t whole = 0;
  if (const number_text::ExtendedBits bits = number_text::BitsOf(value); bits.SmallWhole(whole)) {
    const number_text::WordDigits digits = number_text::DigitsOfSmallWhole(whole);
    if (digits.count <= significant_digits) {
      return number_text::WriteSmallWhole(first, last, bits.Negative() & (whole != 0), digits);
    }
  }
#endif
#if KALVOSH_SHORT_ROAD
  if (const number_text::ExtendedBits bits = number_text::BitsOf(value);
      significant_digits <= 8 && bits.Ordinary() && bits.BiasedExponent() != 0) {
    std::to_chars_result result{};
    if (number_text::WriteOnShortRoad(first, last, bits, std::max(significant_digits, 1), result)) {
      return result;
    }
  }
#endif
  return number_text::WriteOnGeneralRoad(first, last, value, significant_digits);
}

// NumberTextTo for a double. The short road reads a normal double's fields from its own bits,
// so the value takes no way through the x87 unit and memory as a long double.
KALVOSH_INLINE std::to_chars_result WriteDoubleText(char* first, char* last, double value,
                                                    int significant_digits) noexcept {
#if KALVOSH_SHORT_ROAD
  bool normal = true;
  const number_text::ExtendedBits bits = number_text::BitsOfDouble(value, normal);
  if (significant_digits <= 8 && normal) {
    const int n = std::max(significant_digits, 1);
    // A whole number of up to n + 1 digits would leave its product on a whole number.
    if (number_text::ShortText text{};
        bits.WholeBelowTenTo18() == 0 && number_text::ShortTextFromFirstDigits(bits, n, text)) {
      return number_text::PutText(first, last, text);
    }
    std::to_chars_result result{};
    if (number_text::WriteOnShortRoad(first, last, bits, n, result)) return result;
  }
#endif
  return WriteNumberText(first, last, value, significant_digits);
}

KALVOSH_INLINE std::to_chars_result WriteText(char* first, char* last, double value,
                                              int significant_digits) noexcept {
  return WriteDoubleText(first, last, value, significant_digits);
}

KALVOSH_INLINE std::to_chars_result WriteText(char* first, char* last, const long double& value,
                                              int significant_digits) noexcept {
  return WriteNumberText(first, last, value, significant_digits);
}

// The C interface's number text: written when it fits, its length in any case.
template <typename Value>
KALVOSH_INLINE size_t WriteNumberTextOrSayLength(char* buffer, size_t size, const Value& value,
                                                 int significant_digits) noexcept {
  const std::to_chars_result done = WriteText(buffer, buffer + size, value, significant_digits);
  if (done.ec == std::errc{}) [[likely]] {
    return static_cast<size_t>(done.ptr - buffer);
  }
  return number_text::NumberTextLength(value, significant_digits);
}

}  // namespace

namespace number_text {

bool TextsRoadSupported(TextsRoad road) noexcept {
#if KALVOSH_VECTOR_LANES
  if (road == TextsRoad::kVectorLanes) return VectorLanesSupported();
#endif
  return road == TextsRoad::kPairs;
}

std::size_t NumberTextsOnRoad([[maybe_unused]] TextsRoad road, const double* values,
                              std::size_t count, int significant_digits, char* area,
                              std::size_t size, std::size_t* ends) noexcept {
  char* at = area;
  char* const last = area + size;
  std::size_t i = 0;
  // NumberTextTo for values[i], after the texts before it; false when it does not fit.
  const auto put_alone = [&]() noexcept {
    const std::to_chars_result done = WriteDoubleText(at, last, values[i], significant_digits);
    if (done.ec != std::errc{}) return false;
    at = done.ptr;
    ends[i] = static_cast<std::size_t>(at - area);
    return true;
  };
#if KALVOSH_SHORT_ROAD
  const int n = std::max(significant_digits, 1);
#endif
#if KALVOSH_VECTOR_LANES
  if (road == TextsRoad::kVectorLanes && significant_digits <= 8) {
    // Eight texts at a time, each put in one move of 16 bytes, which writes past its end. While
    // the texts after this block's (another block's, which fits as well) cover that, the texts
    // go where they belong; else into a staging area, and from there all at once, or one by one
    // while they fit.
    constexpr std::ptrdiff_t kMostPerText = 16;  // every text of a double with up to 8 digits
    constexpr std::ptrdiff_t kMostPerBlock = kVectorLanes * kMostPerText;
    constexpr std::size_t kLanes = kVectorLanes;
    while (count - i >= kLanes) {
      LaneTexts lanes;
      const unsigned told = TextsInVectorLanes(values + i, n, lanes);
      char staged[kMostPerBlock + kMostPerText];
      const bool direct = count - i >= 2 * kLanes && last - at >= 2 * kMostPerBlock + kMostPerText;
      char* const begin = direct ? at : staged;
      char* put = begin;
      std::size_t put_ends[kLanes];
      for (std::size_t k = 0; k < kLanes; ++k) {
        if ((told >> (kLanes + k) & 1) != 0) [[likely]] {
          std::memcpy(put, &lanes.texts[2 * k], kMostPerText);
          put += lanes.length[k];
        } else if ((told >> k & 1) != 0) {
          const bool negative = std::bit_cast<std::uint64_t>(values[i + k]) >> 63 != 0;
          const ShortText text =
              LayOut(negative ? '-' : ' ', lanes.characters[k], static_cast<int>(lanes.count[k]),
                     static_cast<int>(lanes.point[k]), n);
          std::memcpy(put, &text.characters, kMostPerText);
          put += text.length;
        } else {
          put = WriteDoubleText(put, put + kMostPerText, values[i + k], significant_digits).ptr;
        }
        put_ends[k] = static_cast<std::size_t>(put - begin);
      }
      const auto offset = static_cast<std::size_t>(at - area);
      const auto length = static_cast<std::size_t>(put - begin);
      if (direct || static_cast<std::size_t>(last - at) >= length) {
        if (!direct) std::memcpy(at, staged, length);
        at += length;
        for (const std::size_t end : put_ends) ends[i++] = offset + end;
        continue;
      }
      for (std::size_t from = 0; const std::size_t end : put_ends) {
        if (static_cast<std::size_t>(last - at) < end - from) return i;
        std::memcpy(at, staged + from, end - from);
        at += end - from;
        ends[i++] = offset + end;
        from = end;
      }
    }
  }
#endif
#if KALVOSH_SHORT_ROAD
  if (significant_digits <= 8) {
    // Two values at a time, their steps side by side: each value's chain of steps (its digits
    // from one product, text/first_digits.h) is long and depends on no other's. A pair with a
    // value that the product does not tell takes NumberTextTo's road.
    constexpr int kLanes = 2;
    while (count - i >= kLanes) {
      ShortText texts[kLanes];
      bool told = true;
      for (std::size_t k = 0; k < kLanes; ++k) {
        bool normal = true;
        const ExtendedBits bits = BitsOfDouble(values[i + k], normal);
        told &= normal && ShortTextFromFirstDigits(bits, n, texts[k]);
      }
      if (!told) [[unlikely]] {
        for (const std::size_t end = i + kLanes; i < end; ++i) {
          if (!put_alone()) return i;
        }
        continue;
      }
      for (const ShortText& text : texts) {
        if (last - at < text.length) return i;
        PutShortText(at, text.characters, text.length);
        at += text.length;
        ends[i++] = static_cast<std::size_t>(at - area);
      }
    }
  }
#endif
  for (; i < count; ++i) {
    if (!put_alone()) return i;
  }
  return count;
}

}  // namespace number_text

std::size_t NumberTextsTo(const double* values, std::size_t count, int significant_digits,
                          char* area, std::size_t size, std::size_t* ends) noexcept {
  using number_text::TextsRoad;
  const TextsRoad road = number_text::TextsRoadSupported(TextsRoad::kVectorLanes)
                             ? TextsRoad::kVectorLanes
                             : TextsRoad::kPairs;
  return number_text::NumberTextsOnRoad(road, values, count, significant_digits, area, size, ends);
}

}  // namespace kalvosh

extern "C" {

size_t kalvosh_number_text(char* buffer, size_t size, double value,
                           int significant_digits) noexcept {
  return kalvosh::WriteNumberTextOrSayLength(buffer, size, value, significant_digits);
}

size_t kalvosh_number_textl(char* buffer, size_t size, long double value,
                            int significant_digits) noexcept {
  return kalvosh::WriteNumberTextOrSayLength(buffer, size, value, significant_digits);
}

}  // extern "C"
