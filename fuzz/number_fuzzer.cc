// Number texts of any long double against texts made from its exact decimal digits (the C
// library's printing) by the rounding and layout rules (text/testing/exact_reference.h). The
// ten bytes are taken as they come: the encodings that the x87 unit rejects or never makes
// reach both NumberText and NumberTextTo too.
//
// The one difference tolerated is the scaling's: its 18 digits may be one unit off the exact
// ones, and the text must then be the rules applied to those digits.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "text/number_text.h"
#include "text/testing/exact_reference.h"
#include "text/value_text.h"

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "needs the 80-bit long double");

// 1 to 20 significant digits, as the report's 7 and its neighbours, and beyond: fewer than one,
// more than the scaling's 18, and enough to write the least subnormal plainly.
constexpr int kDigitCounts[] = {1,  2,  3,  4,  5,  6,  7,  8, 9,  10,  11,   12,     13,
                                14, 15, 16, 17, 18, 19, 20, 0, 25, 100, 5000, INT_MAX};

[[noreturn]] void Finding(long double value, int n, const std::string& text,
                          const std::string& expected) {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
  std::fprintf(stderr, "NumberText(%La, encoded %04x:%016llx, %d) = \"%s\", expected \"%s\"\n",
               value, sign_exponent, static_cast<unsigned long long>(significand), n, text.c_str(),
               expected.c_str());
  std::abort();
}

long double FromFields(std::uint64_t significand, std::uint16_t sign_exponent) {
  long double value = 0;
  std::memcpy(&value, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &sign_exponent, 2);
  return value;
}

// Ten bytes of an x87 extended value as they are, every encoding included, and what the x87 unit
// reads them as. An unnormal, a pseudo-infinity and a pseudo-NaN (the integer bit clear under a
// nonzero exponent) are no number to it: their text is a NaN's. A pseudo-denormal (the integer
// bit set under a zero exponent) reads as the value of the same significand under the least
// normal exponent, and its text is that value's.
struct Encoding {
  long double raw;
  bool unsupported;
  long double reads_as;
};

Encoding FromBytes(const std::uint8_t* bytes) {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&sign_exponent, bytes + 8, 2);
  const long double raw = FromFields(significand, sign_exponent);
  const bool integer_bit = (significand >> 63) != 0;
  if ((sign_exponent & 0x7FFF) != 0) {
    return {raw, !integer_bit, integer_bit ? raw : std::numeric_limits<long double>::quiet_NaN()};
  }
  return {
      raw, false,
      integer_bit ? FromFields(significand, static_cast<std::uint16_t>(sign_exponent | 1)) : raw};
}

// The text of a value in one of its valid encodings against the reference.
int CheckOrdinaryText(long double value, int n, const std::string& text) {
  const bool negative = std::signbit(value) && value != 0 && !std::isnan(value);
  if (std::isnan(value)) {
    if (text != " NAN ") Finding(value, n, text, " NAN ");
    return 0;
  }
  if (std::isinf(value)) {
    if (text != (negative ? "-INF " : " INF ")) Finding(value, n, text, "INF");
    return 0;
  }
  if (value == 0) {
    if (text != " 0 ") Finding(value, n, text, " 0 ");
    return 0;
  }

  const long double magnitude = std::fabs(value);
  const kalvosh::testing::Digits18 exact = kalvosh::testing::ExactDigits18(magnitude);
  const std::string expected = kalvosh::testing::ReferenceText(negative, exact, n);
  if (n == 7 && text.size() > kalvosh::kLongestReportNumber) Finding(value, n, text, expected);
  if (text == expected) return 0;

  // The scaling's digits one unit off the exact ones, and the text those digits call for.
  const kalvosh::number_text::LeadingDigits leading =
      kalvosh::number_text::ScaleToLeadingDigits(magnitude);
  if (kalvosh::testing::UnitsApart(leading, exact) != 1 ||
      text != kalvosh::testing::ReferenceText(negative, kalvosh::testing::AsDigits18(leading), n)) {
    Finding(value, n, text, expected);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kalvosh::testing::ExactPrintingAvailable()) {
    std::fprintf(stderr, "the C library does not print exact digits\n");
    std::abort();
  }
  return 0;
}

// Input: ten bytes of an x87 extended value, then one byte choosing the significant digits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  const Encoding encoding = FromBytes(data);
  const long double value = encoding.raw;
  const int n = kDigitCounts[data[10] % std::size(kDigitCounts)];
  const std::string text = kalvosh::NumberText(value, n);

  // The allocation-free entry point writes the same characters, or nothing when they do not fit
  // (the seven-digit texts always fit the report's area).
  if (n <= 20) {
    char area[64];
    const std::to_chars_result written = kalvosh::NumberTextTo(area, area + sizeof area, value, n);
    const std::string to = written.ec == std::errc{} ? std::string(area, written.ptr) : "";
    if (to != text) Finding(value, n, to, text);
    char tight[kalvosh::kLongestReportNumber];
    const std::to_chars_result seven = kalvosh::NumberTextTo(tight, tight + sizeof tight, value, 7);
    if (seven.ec != std::errc{}) Finding(value, 7, "(does not fit)", kalvosh::NumberText(value, 7));
    // A value that a double holds: many texts at once are those of the values one by one, on
    // every road: eight in a vector's lanes (the value, its neighbours and tenfold, each in the
    // lanes or not), then a pair, then the one after the last pair.
    const auto as_double = static_cast<double>(value);
    if (static_cast<long double>(as_double) == value) {
      const double values[] = {as_double,
                               -as_double,
                               std::nextafter(as_double, 0.0),
                               std::nextafter(as_double, HUGE_VAL),
                               as_double * 10,
                               as_double / 10,
                               std::nextafter(-as_double, 0.0),
                               std::nextafter(-as_double, -HUGE_VAL),
                               as_double,
                               -as_double,
                               as_double};
      constexpr std::size_t kCount = std::size(values);
      for (const auto road : {kalvosh::number_text::TextsRoad::kPairs,
                              kalvosh::number_text::TextsRoad::kVectorLanes}) {
        if (!kalvosh::number_text::TextsRoadSupported(road)) continue;
        char texts[kCount * 64];
        std::size_t ends[kCount] = {};
        const std::size_t many_written = kalvosh::number_text::NumberTextsOnRoad(
            road, values, kCount, n, texts, sizeof texts, ends);
        std::size_t begin = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
          const std::string one = kalvosh::NumberText(values[i], n);
          const std::string many =
              i < many_written ? std::string(texts + begin, texts + ends[i]) : "";
          if (many != one) Finding(values[i], n, many, one);
          begin = ends[i];
        }
      }
    }
  }

  if (encoding.unsupported) {
    if (text != " NAN ") Finding(value, n, text, " NAN ");
    return 0;
  }
  // From here on the value as the x87 unit reads it, whose text the raw encoding must have.
  return CheckOrdinaryText(encoding.reads_as, n, text);
}
