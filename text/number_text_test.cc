#include "text/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fpu.h"
#include "text/first_digits.h"
#include "text/integer_scaling.h"
#include "text/testing/exact_reference.h"
#include "text/value_text.h"

namespace kalvosh {
namespace {

constexpr bool kExtendedLongDouble = std::numeric_limits<long double>::digits == 64;

// The long walks over generated values below take every value in an optimised build and every
// tenth in an unoptimised one (the sanitize preset's), which runs them some twenty times slower:
// there the sanitizers watch every road that the values take, and the optimised builds check
// every value.
#ifdef NDEBUG
constexpr std::size_t kWalkStride = 1;
#else
constexpr std::size_t kWalkStride = 10;
#endif

std::vector<long double> Walked(const std::vector<long double>& values) {
  std::vector<long double> walked;
  walked.reserve(values.size() / kWalkStride + 1);
  for (std::size_t i = 0; i < values.size(); i += kWalkStride) walked.push_back(values[i]);
  return walked;
}

struct TextCase {
  long double value;
  int digits;
  std::string_view text;
};

void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(NumberText(c.value, c.digits), c.text)
        << "value " << static_cast<double>(c.value) << ", " << c.digits << " digits";
  }
}

// The cases that the C and Python tests share (values that a double holds), by their group.
struct SharedCase {
  std::string_view group;
  TextCase c;
};

#define KALVOSH_NUMBER_CASE(group, value, digits, text) {#group, {value, digits, text}},
const SharedCase kSharedCases[] = {
#include "text/testing/number_cases.inc"
};
#undef KALVOSH_NUMBER_CASE

// The shared cases of `group`, then `cases`.
void ExpectTexts(std::string_view group, std::vector<TextCase> cases) {
  for (const SharedCase& shared : kSharedCases) {
    if (shared.group == group) cases.push_back(shared.c);
  }
  ExpectTexts(cases);
}

TEST(NumberTextTest, SevenDigitForms) {
  ExpectTexts("forms", {
                           {123.4567L, 7, " 123.4567 "},
                       });
}

TEST(NumberTextTest, WordsAndTheSignColumn) {
  ExpectTexts("words", {
                           {-1e-30L, 7, "-1E-30 "},
                       });
}

// Only the first dropped digit rounds; a 5 there goes to the even neighbour whatever follows.
TEST(NumberTextTest, OnlyTheFirstDroppedDigitRounds) {
  ExpectTexts("rounding",
              {
                  {1.2345665L, 7, " 1.234566 "},
                  {1.23456650001L, 7, " 1.234566 "},  // later digits do not break the tie
                  {1.23456659999L, 7, " 1.234566 "},
                  {1.2345675L, 7, " 1.234568 "},
                  {1.23456749999L, 7, " 1.234567 "},
                  {1.2345666L, 7, " 1.234567 "},
                  // A carry out of the first digit.
                  {0.99999995L, 7, " 1 "},
                  {0.999999951L, 7, " 1 "},
                  {0.99999994999L, 7, " .9999999 "},
                  {0.099999995L, 7, " .1 "},
                  {-0.99999995L, 7, "-1 "},
                  // One digit.
                  {0.35L, 1, " .4 "},
                  {0.95L, 1, " 1 "},
              });
}

TEST(NumberTextTest, PlainAndExponentBoundaries) {
  ExpectTexts("boundaries", {
                                {123456.7L, 7, " 123456.7 "},
                                {0.1234567L, 7, " .1234567 "},
                                {0.0123456L, 7, " .0123456 "},
                                {0.01234567L, 7, " 1.234567E-2 "},
                                {1e-7L, 7, " .0000001 "},
                                {1.5e-7L, 7, " 1.5E-7 "},
                                {1e-8L, 7, " 1E-8 "},
                                {0.1L, 7, " .1 "},
                                {1e100L, 7, " 1E+100 "},
                                {-1e-100L, 7, "-1E-100 "},
                                {0.0125L, 3, " 1.25E-2 "},
                                {0.001L, 3, " .001 "},
                                {0.0001L, 3, " 1E-4 "},
                                {0.05L, 1, " 5E-2 "},
                            });
}

TEST(NumberTextTest, FewAndManyDigits) {
  ExpectTexts(
      "digit_counts",
      {
          {1.0L / 3, 18, " .333333333333333333 "},
          {123456789012345678.0L, 18, " 123456789012345678 "},
          // Eighteen digits are all there is; the 19th is rounded away before anything else.
          {1234567890123456789.0L, 18, " 1.23456789012345679E+18 "},
          {1234567890123456789.0L, 25, " 1234567890123456790 "},
          {1e-90L, 100, " ." + std::string(89, '0') + "1 "},
      });
  const std::string tiny = NumberText(1e-4000L, INT_MAX);
  EXPECT_EQ(tiny, " ." + std::string(3999, '0') + "1 ");
}

TEST(NumberTextTest, EndsOfTheRange) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  constexpr long double kTrueMin = std::numeric_limits<long double>::denorm_min();
  ExpectTexts({
      {LDBL_MAX, 7, " 1.189731E+4932 "},
      {-LDBL_MAX, 7, "-1.189731E+4932 "},
      {LDBL_MIN, 7, " 3.362103E-4932 "},
      {kTrueMin, 7, " 3.6452E-4951 "},  // 3.6451995(3...): the 5 rounds the odd 9 up
      {-kTrueMin, 7, "-3.6452E-4951 "},
      {kTrueMin, 18, " 3.6451995318824746E-4951 "},
  });
  // 4950 zeros follow the point before the first digit of the least subnormal. No value needs
  // more digits than its 4967 for the plain form, so every larger count gives the same text.
  const std::string plain = NumberText(kTrueMin, INT_MAX);
  EXPECT_EQ(plain.substr(0, 4952), " ." + std::string(4950, '0'));
  EXPECT_EQ(plain.substr(4952), "36451995318824746 ");
  EXPECT_EQ(NumberText(kTrueMin, 4967), plain);
  EXPECT_EQ(NumberText(kTrueMin, 4966), " 3.6451995318824746E-4951 ");
}

// Values of the 80-bit format as significand * 2^exponent, with the texts an x86 processor's
// x87 unit gives them. Every processor gives the same: where long double is wider, the same
// steps are taken in software. Among them are values whose 18 digits come out one unit off the
// exact ones (0x1.61dc770cf6509p+816 is 6.04045192349400635(4...)E+245), the ends of the range,
// and ties for the digits shown and for the integer rounding. A value that the type at hand
// cannot hold exactly is left out.
TEST(NumberTextTest, SameTextsOnEveryProcessor) {
  struct Case {
    std::uint64_t significand;
    int exponent;
    int digits;
    std::string_view text;
  };
  const Case cases[] = {
      {0xB0EE3B867B284800, 753, 18, " 6.04045192349400636E+245 "},
      {0xE05472189A359000, 946, 18, " 9.61485528936197386E+303 "},
      {0xF729C31ADD801051, -7758, 18, " 7.24364383482821196E-2317 "},
      {0x8F246865B947E571, 11238, 18, " 9.73954730476235002E+3401 "},
      {0x83073AF8B3E97000, 385, 17, " 7.4403438603908285E+134 "},
      {0x8591C7587E32F5FE, -13043, 18, " 4.45813733637735234E-3908 "},
      {0xA4609A355C246F06, -12800, 18, " 7.75491855322284622E-3835 "},
      {0xF47A3F4228FC555D, 181, 18, " 5.39943002880432544E+73 "},
      {0xD1AC13099A83E060, 1500, 18, " 5.29924542754788823E+470 "},
      {0xFFFFFFFFFFFFFFFF, 16320, 7, " 1.189731E+4932 "},
      {0xFFFFFFFFFFFFFFFF, 16320, 20, " 1.18973149535723176E+4932 "},
      {0x8000000000000000, -16445, 18, " 3.36210314311209351E-4932 "},
      {0x0000000000000001, -16445, 7, " 3.6452E-4951 "},
      {0x0000DEADBEEFCAFE, -16445, 20, " 8.9248268532472781E-4937 "},
      {0x7EADBEEFCAFE1234, -16445, 18, " 3.32739716921006775E-4932 "},
      {0xD1BA8323FE558C61, 13224, 18, " 1E+4000 "},
      {0x9C3D73864F3805C0, -13351, 18, " 1E-4000 "},
      {0xD72CB2A95C7EF6CC, 16320, 19, " 1E+4932 "},
      {0x96B43C0000000000, -43, 7, " 1234568 "},
      {0xB1A2BC2EC5000040, -7, 18, " 100000000000000000 "},
      {0xB1A2BC2EC50000C0, -7, 18, " 100000000000000002 "},
      {0xAAAAAAAAAAAAAAAB, -65, 20, " .333333333333333333 "},
      {0xFED7DB0004E67C3C, 932, 18, " 6.66666666666666667E+299 "},
      {0xCCCCCCCCCCCCCCCD, -67, 20, " .1 "},
  };
  for (const Case& c : cases) {
    const long double value = std::ldexp(static_cast<long double>(c.significand), c.exponent);
    if (value == 0 || !std::isfinite(value) ||
        static_cast<std::uint64_t>(std::ldexp(value, -c.exponent)) != c.significand) {
      continue;
    }
    EXPECT_EQ(NumberText(value, c.digits), c.text)
        << std::hex << c.significand << std::dec << " * 2^" << c.exponent;
    EXPECT_EQ(NumberText(-value, c.digits), "-" + std::string(c.text.substr(1)));
  }
}

// A long double wider than the 80-bit format is first rounded to it: to a 64-bit significand,
// ties to even, below its normal range to a multiple of 2^-16445, beyond its largest value to
// infinity.
TEST(NumberTextTest, WiderValuesRoundToTheEightyBitFormat) {
  if (std::numeric_limits<long double>::digits <= 64 ||
      std::numeric_limits<long double>::max_exponent < 16384) {
    GTEST_SKIP() << "long double is no wider than the 80-bit format";
  }
  const long double largest = std::ldexp(2 - std::ldexp(1.0L, -63), 16383);
  const long double tiny = std::ldexp(1.0L, -16446);  // half the least 80-bit subnormal
  ExpectTexts({
      {std::ldexp(2 - std::ldexp(1.0L, -64), 16383), 7, " INF "},  // halfway: up, to even
      {-std::ldexp(2 - std::ldexp(1.0L, -64), 16383), 7, "-INF "},
      {std::nextafter(std::ldexp(2 - std::ldexp(1.0L, -64), 16383), 0.0L), 7, " 1.189731E+4932 "},
      {largest, 20, " 1.18973149535723176E+4932 "},
      {tiny, 7, " 0 "},  // halfway: down, to even
      {-tiny, 7, " 0 "},
      {std::nextafter(tiny, 1.0L), 7, " 3.6452E-4951 "},
      {3 * tiny, 7, " 7.290399E-4951 "},  // 1.5 units: up, to even
      // 10^17 + 1.5 less 2^-50 holds 64 bits as 10^17 + 1.5 exactly, a tie that goes to even.
      {100000000000000001.5L - std::ldexp(1.0L, -50), 18, " 100000000000000002 "},
  });
}

TEST(NumberTextToTest, WritesTheSameTextIntoTheCallersRangeOrNothing) {
  const long double values[] = {-1, 0, 12345678, -LDBL_MAX, 0.00390625L, 1.5L};
  for (const long double v : values) {
    const std::string expected = NumberText(v, 7);
    char area[kLongestReportNumber];
    const std::to_chars_result done = NumberTextTo(area, area + sizeof area, v, 7);
    EXPECT_EQ(done.ec, std::errc{});
    EXPECT_EQ(std::string(area, done.ptr), expected);

    char tight[kLongestReportNumber];
    std::fill(std::begin(tight), std::end(tight), '#');
    char* const short_end = tight + expected.size() - 1;
    const std::to_chars_result refused = NumberTextTo(tight, short_end, v, 7);
    EXPECT_EQ(refused.ec, std::errc::value_too_large);
    EXPECT_EQ(refused.ptr, short_end);
    EXPECT_EQ(std::string(tight, sizeof tight), std::string(sizeof tight, '#'));
  }
}

// Whole numbers below 10^6 that show all their digits are written by NumberTextTo in a way of
// their own; every other value, and NumberText always, take the general one.
TEST(NumberTextToTest, WholeNumbersAsNumberTextWritesThem) {
  for (int magnitude = 0; magnitude < 1100000; magnitude += magnitude < 20000 ? 1 : 7) {
    for (int n = 0; n <= 8; ++n) {
      const long double value = magnitude % 2 == 0 ? magnitude : -magnitude;
      char area[kLongestReportNumber];
      const std::to_chars_result done = NumberTextTo(area, area + sizeof area, value, n);
      ASSERT_EQ(done.ec, std::errc{});
      ASSERT_EQ(std::string_view(area, static_cast<std::size_t>(done.ptr - area)),
                NumberText(value, n))
          << magnitude << ", " << n;
    }
  }
  char area[8];
  EXPECT_EQ(std::string_view(area, NumberTextTo(area, area + 8, -0.0L, 7).ptr), " 0 ");
  std::fill(std::begin(area), std::end(area), '#');
  EXPECT_EQ(NumberTextTo(area, area + 7, -123456, 7).ec, std::errc::value_too_large);
  EXPECT_EQ(std::string_view(area, 8), "########");
  EXPECT_EQ(NumberTextTo(area, area + 8, -123456, 7).ptr, area + 8);
  EXPECT_EQ(std::string_view(area, 8), "-123456 ");
}

#if defined(__i386__) || defined(__x86_64__)
TEST(NumberTextTest, SameDigitsUnderAnyX87ControlWord) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  const long double values[] = {1.0L / 3,
                                0.1L,
                                2.0L / 3 * 1e300L,
                                1e-4000L,
                                LDBL_MAX,
                                12345678,
                                std::numeric_limits<long double>::denorm_min()};
  std::vector<std::string> expected;
  for (long double v : values) expected.push_back(NumberText(v, 18));

  const std::uint16_t original = FpuControlWord();
  // 53-bit significand (as Windows starts threads), then round towards zero.
  for (const std::uint16_t word : {std::uint16_t{0x027F}, std::uint16_t{0x0E7F}}) {
    SetFpuControlWord(word);
    std::vector<std::string> texts;
    for (long double v : values) texts.push_back(NumberText(v, 18));
    const std::uint16_t after = FpuControlWord();
    SetFpuControlWord(original);
    EXPECT_EQ(texts, expected) << std::hex << word;
    EXPECT_EQ(after, word) << "the caller's control word is put back";
  }
}
#endif

#if defined(__i386__) || defined(__x86_64__)
// Every kind of 80-bit encoding, the ones the x87 unit rejects or never makes included, gets
// the same text from NumberText and NumberTextTo, and the same under a caller's control word
// that unmasks exceptions: no call traps, and the caller's control word and exception flags
// are as they were.
TEST(NumberTextTest, EveryEncodingTheSameFromBothCallsUnderAnyControlWord) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  const std::uint16_t exponents[] = {0,      1,      0x3FFD, 0x3FFE, 0x3FFF, 0x4000,
                                     0x4001, 0x4012, 0x4013, 0x403E, 0x7FFE, 0x7FFF};
  const std::uint64_t significands[] = {0,
                                        1,
                                        0x0000000000100000,
                                        0x4000000000000000,
                                        0x7FFFFFFFFFFFFFFF,
                                        0x8000000000000000,
                                        0x8000000000000001,
                                        0xC000000000000000,
                                        0xF424000000000000,  // 10^6 at exponent 0x4012
                                        0xFFFFFFFFFFFFFFFF};
  std::vector<long double> values;
  for (const std::uint16_t exponent : exponents) {
    for (const std::uint64_t significand : significands) {
      for (const unsigned sign : {0u, 0x8000u}) {
        long double value = 0;
        const auto top = static_cast<std::uint16_t>(exponent | sign);
        std::memcpy(&value, &significand, sizeof significand);
        std::memcpy(reinterpret_cast<char*>(&value) + 8, &top, sizeof top);
        values.push_back(value);
      }
    }
  }
  const auto encoding = [](const long double& value) {
    std::uint64_t significand = 0;
    std::uint16_t top = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&top, reinterpret_cast<const char*>(&value) + 8, sizeof top);
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", top,
                  static_cast<unsigned long long>(significand));
    return std::string(text);
  };

  const std::uint16_t original = FpuControlWord();
  std::vector<std::string> expected;
  for (const long double& v : values) {
    for (const int n : {1, 7, 18, 20}) expected.push_back(NumberText(v, n));
  }
  // All masked; a 53-bit significand (as Windows starts threads); invalid operation,
  // denormal operand, precision unmasked; all unmasked.
  for (const std::uint16_t word :
       std::vector<std::uint16_t>{0x037F, 0x027F, 0x037E, 0x037D, 0x035F, 0x0340}) {
    std::vector<std::string> texts, texts_to;
    std::uint16_t after_word = 0, after_status = 0;
    __asm__ volatile("fnclex");
    SetFpuControlWord(word);
    for (const long double& v : values) {
      for (const int n : {1, 7, 18, 20}) {
        texts.push_back(NumberText(v, n));
        char area[64];
        const std::to_chars_result done = NumberTextTo(area, area + sizeof area, v, n);
        texts_to.emplace_back(area, done.ptr);
      }
    }
    __asm__ volatile("fnstsw %0" : "=m"(after_status));
    after_word = FpuControlWord();
    SetFpuControlWord(original);
    __asm__ volatile("fnclex");
    EXPECT_EQ(after_word, word) << "the caller's control word is put back";
    // A flag of an unmasked exception left raised would trap at the caller's next x87 step.
    EXPECT_EQ(after_status & ~word & 0x3F, 0) << word << ": unmasked exception flags raised";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string what = encoding(values[i / 4]) + ", control word " + std::to_string(word) +
                               ", case " + std::to_string(i % 4);
      EXPECT_EQ(texts[i], expected[i]) << what;
      EXPECT_EQ(texts_to[i], expected[i]) << what;
    }
  }
}
#endif

// The table powers are the correctly rounded ones, which the C library's conversion also gives.
TEST(PowerOfTenTest, MatchesCorrectlyRoundedPowers) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  std::vector<int> exponents;
  for (int e = 0; e <= 27; ++e) exponents.push_back(e);  // all exact
  for (int e = 32; e <= 4096; e *= 2) exponents.push_back(e);
  for (const int e : exponents) {
    const std::string decimal = "1e" + std::to_string(e);
    EXPECT_EQ(number_text::PowerOfTen(e), std::strtold(decimal.c_str(), nullptr)) << decimal;
  }
}

// --- Against an exact reference (text/testing/exact_reference.h) ------------------------------

using testing::Digits18;
using testing::ExactDigits18;
using testing::ReferenceText;
using testing::UnitsApart;

std::vector<long double> DifferentialValues() {
  std::vector<long double> values;
  // Both ends of every binade, the subnormal ones included: wherever the decimal exponent
  // estimate from the binary exponent is off, one of them shows it.
  for (int e = -16445; e <= 16383; ++e) {
    values.push_back(std::ldexp(1.0L, e));
    values.push_back(e < 16383 ? std::nextafter(std::ldexp(1.0L, e + 1), 0.0L) : LDBL_MAX);
  }
  std::mt19937_64 random(0x6B616C766F7368);
  std::uniform_int_distribution<int> exponent(-16382, 16383);
  for (int i = 0; i < 40000; ++i) {  // normal numbers, any significand and exponent
    const long double significand = static_cast<long double>(random() | (1ULL << 63));
    values.push_back(std::ldexp(significand, exponent(random) - 63));
  }
  for (int i = 0; i < 4000; ++i) {  // subnormals of every length
    const std::uint64_t significand = random() >> (1 + random() % 63);
    if (significand != 0)
      values.push_back(std::ldexp(static_cast<long double>(significand), -16445));
  }
  // Short decimals whose eighth digit is 5: ties for seven digits, near ties for others.
  std::uniform_int_distribution<int> decimal_exponent(-4900, 4900);
  for (int i = 0; i < 4000; ++i) {
    const std::string text = std::to_string(1000000 + random() % 9000000) + "5e" +
                             std::to_string(decimal_exponent(random));
    values.push_back(std::strtold(text.c_str(), nullptr));
  }
  for (std::size_t i = 0; i < values.size(); i += 2) values[i] = -values[i];
  return values;
}

TEST(NumberTextDifferentialTest, AgreesWithExactDecimalDigits) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  if (!testing::ExactPrintingAvailable()) {
    GTEST_SKIP() << "the C library does not print exact digits";
  }

  // The scaled product is rounded to a 64-bit significand, which at 10^17 to 10^18 is 1/128 to
  // 1/16 of a unit of the 18th digit, and beyond 10^27 the power of ten itself is rounded, once
  // per table entry used. So the product can stray a fraction of a unit from the exact one and
  // round to the neighbouring integer: about one value in fifty does. Such a value is tolerated
  // when its digits are one unit off and its texts are the rules applied to its own digits; its
  // texts then differ from the reference only where that unit decides a rounding (always with
  // 18 or more digits, with 7 only when the 8th to 18th digits sit at a tie).
  const std::vector<long double> values = Walked(DifferentialValues());
  constexpr int kDigitCounts[] = {1, 7, 12, 17, 18, 25};
  int one_unit_off = 0;
  int differing_texts[std::size(kDigitCounts)] = {};
  for (const long double value : values) {
    const bool negative = value < 0;
    const long double magnitude = std::fabs(value);
    const Digits18 reference = ExactDigits18(magnitude);
    const number_text::LeadingDigits leading = number_text::ScaleToLeadingDigits(magnitude);
    const Digits18 ours{std::to_string(leading.digits), leading.point};
    const std::uint64_t apart = UnitsApart(leading, reference);
    ASSERT_LE(apart, 1u) << std::hexfloat << magnitude << ": " << ours.digits << " point "
                         << ours.point << ", exact " << reference.digits << " point "
                         << reference.point;
    if (apart == 1) ++one_unit_off;
    for (std::size_t i = 0; i < std::size(kDigitCounts); ++i) {
      const int n = kDigitCounts[i];
      const std::string text = NumberText(value, n);
      ASSERT_EQ(text, ReferenceText(negative, ours, n)) << std::hexfloat << value << ", " << n;
      if (apart == 0) {
        ASSERT_EQ(text, ReferenceText(negative, reference, n)) << std::hexfloat << value;
      } else if (text != ReferenceText(negative, reference, n)) {
        ++differing_texts[i];
      }
    }
    ASSERT_LE(NumberText(value, 7).size(), 16u) << std::hexfloat << value;
  }
  const int count = static_cast<int>(values.size());
  std::printf("%d values, %d one unit off; texts differing from the exact digits':", count,
              one_unit_off);
  for (std::size_t i = 0; i < std::size(kDigitCounts); ++i) {
    std::printf(" %d with %d digits%s", differing_texts[i], kDigitCounts[i],
                i + 1 < std::size(kDigitCounts) ? "," : "\n");
  }
  EXPECT_LT(one_unit_off, count * 3 / 100);
}

// --- The texts' road against the reference steps ---------------------------------------------

// Whole numbers, where the texts take exact integer arithmetic instead of the x87 product: every
// length in bits up to 64, and the neighbours of every power of ten up to 10^19.
std::vector<long double> WholeNumbers(std::mt19937_64& random) {
  std::vector<long double> values;
  for (int bits = 1; bits <= 64; ++bits) {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t top = std::uint64_t{1} << (bits - 1);
      values.push_back(static_cast<long double>(top | (random() & (top - 1))));
    }
  }
  for (std::uint64_t power = 10;; power *= 10) {
    for (const std::uint64_t near : {power - 1, power, power + 1, power / 2, power / 2 - 1}) {
      values.push_back(static_cast<long double>(near));
    }
    if (power > UINT64_MAX / 10) break;
  }
  return values;
}

// Values for the roads that the digits and texts take besides the reference steps: random
// doubles, random 80-bit patterns (every encoding kind, and binary exponents around both ends
// of the power table), short significands whose products are exact or halfway between
// integers, halves and quarters around 10^17 and 10^18, ties in the first dropped digit for
// every count up to eight, and whole numbers of every length.
std::vector<long double> VariedValues() {
  std::mt19937_64 random(0x726F6164);
  std::vector<long double> values = WholeNumbers(random);
  const auto from_fields = [](std::uint64_t significand, std::uint16_t top) {
    long double value = 0;
    std::memcpy(&value, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char*>(&value) + 8, &top, sizeof top);
    return value;
  };
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = random();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  std::uniform_int_distribution<int> near_table_ends(0x3FFF - 1800, 0x3FFF + 1800);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t significand = random();
    const auto top = static_cast<std::uint16_t>(
        (i % 2 == 0 ? random() : static_cast<std::uint64_t>(near_table_ends(random))) & 0xFFFF);
    values.push_back(from_fields(i % 3 == 0 ? significand : significand | (1ULL << 63), top));
  }
  std::uniform_int_distribution<int> small_exponent(-80, 80);
  for (int i = 0; i < 60000; ++i) {  // 1 to 24 significant bits
    const std::uint64_t significand = (random() | (1ULL << 63)) & ~(~0ULL >> (1 + i % 24));
    values.push_back(
        std::ldexp(static_cast<long double>(significand), small_exponent(random) - 63));
  }
  for (int i = 0; i < 20000; ++i) {  // halves and quarters from 10^16 to 4 * 10^18
    const std::uint64_t whole = 10000000000000000 + random() % 3990000000000000000;
    values.push_back(static_cast<long double>(whole) + (i % 2 == 0 ? 0.5L : 0.25L));
  }
  std::uniform_int_distribution<int> decimal_exponent(-340, 340);
  for (int i = 0; i < 20000; ++i) {  // 2 to 9 digits, the last a 5: ties for one digit fewer
    const int digits = 1 + i % 8;
    const std::uint64_t lowest =
        digits == 1 ? 1 : static_cast<std::uint64_t>(std::pow(10, digits - 1));
    const std::string text = std::to_string(lowest + random() % (9 * lowest)) + "5e" +
                             std::to_string(decimal_exponent(random));
    values.push_back(std::strtold(text.c_str(), nullptr));
  }
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<long double>(random() >> (i % 64)));
  // Significands whose product with a power of ten falls just short of a power of two, where
  // rounding can carry into the next binade: those around 2^127 / p (the quotient is within
  // one of the largest such significand), at the binary exponent that scales by that power.
  for (int k = 0; k < 512; ++k) {
    int power_exponent = 0;
    const long double power =
        std::ldexp(std::frexp(number_text::PowerOfTen(k), &power_exponent), 64);
    const auto quotient = static_cast<std::uint64_t>(std::ldexp(1.0L, 127) / power);
    int binary_exponent = 17 * 4;
    while (binary_exponent * 19728 >> 16 > 17 - k) --binary_exponent;
    for (std::uint64_t significand = quotient - 2; significand <= quotient + 1; ++significand) {
      values.push_back(std::ldexp(static_cast<long double>(significand), binary_exponent - 63));
    }
  }
  for (std::size_t i = 0; i < values.size(); i += 3) values[i] = -values[i];
  return values;
}

// NumberTextTo rounds and lays out up to eight digits in a way of its own; NumberText takes the
// general one. Both write the same text for any value, under any control word the caller has;
// NumberTextTo into a range exactly as long as the text, and into one a byte shorter nothing.
TEST(NumberTextToTest, SameTextsAsNumberTextForAnyValue) {
  if (!kExtendedLongDouble) GTEST_SKIP() << "needs the 80-bit long double";
  const std::vector<long double> values = Walked(VariedValues());
  const std::uint16_t original = FpuControlWord();
  // The program's control word, then a 53-bit significand rounding towards zero.
  for (const std::uint16_t word : {original, std::uint16_t{0x0E7F}}) {
    SetFpuControlWord(word);
    for (const long double& value : values) {
      for (int n = 1; n <= 20; ++n) {
        char area[64];
        const std::string expected = NumberText(value, n);
        char* const exact = area + expected.size();
        const std::to_chars_result done = NumberTextTo(area, exact, value, n);
        const std::to_chars_result refused = NumberTextTo(area, exact - 1, value, n);
        if (done.ec != std::errc{} || done.ptr != exact ||
            std::string_view(area, expected.size()) != expected ||
            refused.ec != std::errc::value_too_large) {
          SetFpuControlWord(original);
          FAIL() << std::hexfloat << value << ", " << n << " digits, control word " << std::hex
                 << word << ": " << std::string(area, done.ptr) << " instead of " << expected
                 << (refused.ec != std::errc::value_too_large ? ", and a byte less was room" : "");
        }
      }
    }
    SetFpuControlWord(original);
  }
}

// The roads of NumberTextsTo that this build and processor take.
std::vector<number_text::TextsRoad> TextsRoads() {
  std::vector<number_text::TextsRoad> roads;
  for (const auto road : {number_text::TextsRoad::kPairs, number_text::TextsRoad::kVectorLanes}) {
    if (number_text::TextsRoadSupported(road)) roads.push_back(road);
  }
  return roads;
}

const char* RoadName(number_text::TextsRoad road) {
  return road == number_text::TextsRoad::kPairs ? "pairs" : "vector lanes";
}

// The texts of `values` written one NumberTextTo each, one after another, and where each ends.
struct OneByOne {
  std::string texts;
  std::vector<std::size_t> ends;
};

OneByOne TextsOneByOne(const std::vector<double>& values, int n) {
  OneByOne expected;
  for (const double value : values) {
    char area[64];
    expected.texts.append(area, NumberTextTo(area, area + sizeof area, value, n).ptr);
    expected.ends.push_back(expected.texts.size());
  }
  return expected;
}

// Holds NumberTextsOnRoad(road, values, n) with room to spare against `expected`; at the first
// text that differs, fails naming its value.
void ExpectTextsOnRoad(number_text::TextsRoad road, const std::vector<double>& values, int n,
                       const OneByOne& expected) {
  // An area with room to spare, of which nothing past the texts may be written.
  constexpr std::size_t kSpare = 512;
  std::string area(expected.texts.size() + kSpare, '#');
  std::vector<std::size_t> ends(values.size(), 0);
  const std::size_t written = number_text::NumberTextsOnRoad(road, values.data(), values.size(), n,
                                                             area.data(), area.size(), ends.data());
  ASSERT_EQ(area.substr(expected.texts.size()), std::string(kSpare, '#'))
      << RoadName(road) << ", " << n << " digits: written past the texts";
  area.resize(expected.texts.size());
  if (written == values.size() && area == expected.texts && ends == expected.ends) return;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string_view want(expected.texts.data() + begin, expected.ends[i] - begin);
    const std::string_view got = i < written && ends[i] >= begin
                                     ? std::string_view(area.data() + begin, ends[i] - begin)
                                     : std::string_view("(not written)");
    if (got != want) {
      FAIL() << RoadName(road) << ", " << n << " digits, text " << i << " of " << std::hexfloat
             << values[i] << ": \"" << got << "\" instead of \"" << want << "\"";
    }
    begin = expected.ends[i];
  }
  FAIL() << RoadName(road) << ", " << n << " digits: " << written << " texts written";
}

// NumberTextsTo writes the texts that NumberTextTo writes one by one, one after another, on
// every road, for the shared cases and varied doubles (an odd number of them, with every kind of
// value among neighbours); with a byte too little room it writes all but the last, and nothing
// past them.
TEST(NumberTextsToTest, SameTextsAsNumberTextToOneByOne) {
  std::vector<double> values;
  for (const SharedCase& shared : kSharedCases)
    values.push_back(static_cast<double>(shared.c.value));
  for (const long double value : Walked(VariedValues())) {
    const auto as_double = static_cast<double>(value);
    if (static_cast<long double>(as_double) == value) values.push_back(as_double);
  }
  if (values.size() % 2 == 0) values.pop_back();
  for (const number_text::TextsRoad road : TextsRoads()) {
    for (const int n : {0, 1, 7, 8, 9, 18}) {
      const OneByOne expected = TextsOneByOne(values, n);
      for (const std::size_t room : {expected.texts.size(), expected.texts.size() - 1}) {
        std::string area(expected.texts.size() + 1, '#');
        std::vector<std::size_t> ends(values.size(), 0);
        const std::size_t written = number_text::NumberTextsOnRoad(
            road, values.data(), values.size(), n, area.data(), room, ends.data());
        const std::size_t whole = room == expected.texts.size() ? values.size() : values.size() - 1;
        ASSERT_EQ(written, whole) << RoadName(road) << ", " << n << " digits, room " << room;
        const std::size_t end = written == 0 ? 0 : expected.ends[written - 1];
        EXPECT_EQ(area.substr(0, end), expected.texts.substr(0, end)) << n << " digits";
        EXPECT_EQ(area.find_first_not_of('#', end), std::string::npos) << n << " digits";
        for (std::size_t i = 0; i < written; ++i) {
          ASSERT_EQ(ends[i], expected.ends[i])
              << RoadName(road) << ", " << n << " digits, text " << i << ": " << values[i];
        }
      }
    }
  }
}

// Every count from 0 to 19 (fewer than a vector's lanes, one vector, a vector and the pairs and
// the one after them) and counts of several vectors: values the lanes take beside those they
// leave (zero, subnormal, infinite, NaN, a product on a whole number, a plain form, a carry), and
// an area that runs out at each text, within a vector too, and ends right after the texts, where
// nothing may be written past them.
TEST(NumberTextsToTest, EveryCountAndEveryShortArea) {
  const std::vector<double> mixed = {1.2345678901,
                                     -0.0,
                                     4.9e-324,
                                     7.25e300,
                                     -HUGE_VAL,
                                     0.15,
                                     123456.5,
                                     std::nan(""),
                                     -9.99999996e-100,
                                     1.5,
                                     2.5e-8,
                                     -3e200,
                                     0x1p-1022,
                                     1e22,
                                     6.02214076e23,
                                     -42.0,
                                     0x1.fffffffffffffp1023,
                                     8.5,
                                     1e-300,
                                     33.0};
  std::vector<double> many = mixed;
  for (const double factor : {-1e-3, 7e5, 0.3, -1e150}) {
    for (const double value : mixed) many.push_back(value * factor);
  }
  std::vector<std::size_t> counts;
  for (std::size_t count = 0; count < mixed.size(); ++count) counts.push_back(count);
  counts.insert(counts.end(), {33, 48, many.size()});
  for (const number_text::TextsRoad road : TextsRoads()) {
    for (const int n : {1, 7, 8}) {
      for (const std::size_t count : counts) {
        const std::vector<double> values(many.begin(), many.begin() + static_cast<long>(count));
        const OneByOne expected = TextsOneByOne(values, n);
        ExpectTextsOnRoad(road, values, n, expected);
        for (std::size_t fit = 0; fit < count;
             ++fit) {  // room for texts 0 .. fit - 1, short of fit
          std::string area(expected.texts.size(), '#');
          std::vector<std::size_t> ends(count, 0);
          const std::size_t room = expected.ends[fit] - 1;
          ASSERT_EQ(number_text::NumberTextsOnRoad(road, values.data(), count, n, area.data(), room,
                                                   ends.data()),
                    fit)
              << RoadName(road) << ", " << n << " digits, " << count << " values";
          const std::size_t end = fit == 0 ? 0 : expected.ends[fit - 1];
          ASSERT_EQ(area.substr(0, end), expected.texts.substr(0, end));
          ASSERT_EQ(area.find_first_not_of('#', end), std::string::npos)
              << RoadName(road) << ", " << n << " digits, " << count << " values, " << fit
              << " fit";
        }
      }
    }
  }
}

// Values next to the places where one of the first nine digits changes: numbers of 1 to 9
// significant digits (a trailing 5 half the time: ties for one digit fewer) at decimal exponents
// across the double range, each the nearest double or long double and up to three neighbours
// either way, and the powers of ten and their neighbours.
std::vector<long double> ValuesNearDigitBoundaries(std::mt19937_64& random, std::size_t count) {
  std::vector<long double> values;
  std::uniform_int_distribution<int> decimal_exponent(-330, 310);
  std::uniform_int_distribution<int> step(-3, 3);
  while (values.size() < count) {
    const int digits = 1 + static_cast<int>(random() % 9);
    const auto lowest = static_cast<std::uint64_t>(std::pow(10, digits - 1));
    std::string text = std::to_string(lowest + random() % (9 * lowest));
    if (random() % 2 == 0) text.back() = '5';
    text += "e" + std::to_string(decimal_exponent(random));
    long double value = random() % 2 == 0 ? std::strtod(text.c_str(), nullptr)
                                          : std::strtold(text.c_str(), nullptr);
    const bool as_double = static_cast<double>(value) == value;
    for (int i = step(random); i != 0; i += i < 0 ? 1 : -1) {
      const long double toward = i < 0 ? -HUGE_VALL : HUGE_VALL;
      value = as_double ? std::nextafter(static_cast<double>(value), static_cast<double>(toward))
                        : std::nextafter(value, toward);
    }
    values.push_back(random() % 2 == 0 ? value : -value);
  }
  for (int k = -323; k <= 308; ++k) {
    const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    values.insert(values.end(),
                  {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)});
  }
  return values;
}

// NumberTextTo for doubles and long doubles and NumberTextsTo on every road against texts laid
// out on strings by the rules from the reference steps' 18 digits, over random doubles (any
// bits) and values next to digit boundaries, for every count of digits that the short roads
// take; also under a rounding mode, flush-to-zero and denormals-are-zero of the caller's that no
// road may use, which the vector lanes leave as they found them, exception flags included.
TEST(NumberTextsToTest, RandomAndBoundaryDoublesOnEveryRoad) {
  std::mt19937_64 random(0x6C616E6573);
  const std::size_t count = 200000 / kWalkStride;
  std::vector<long double> near = ValuesNearDigitBoundaries(random, count);
  std::vector<double> values;
  for (const long double value : near) {
    if (static_cast<double>(value) == value) values.push_back(static_cast<double>(value));
  }
  while (values.size() < 2 * count) {
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
    near.push_back(value);
  }
  std::shuffle(values.begin(), values.end(), random);
  // The reference steps' digits, once for each value.
  const auto reference_digits = [](long double value) {
    return std::isfinite(value) && value != 0
               ? testing::AsDigits18(number_text::ScaleToLeadingDigits(std::fabs(value)))
               : testing::Digits18{};
  };
  const auto reference_text = [](long double value, const testing::Digits18& digits, int n) {
    return digits.digits.empty() ? NumberText(value, n)
                                 : testing::ReferenceText(std::signbit(value), digits, n);
  };
  std::vector<testing::Digits18> near_digits, digits;
  for (const long double value : near) near_digits.push_back(reference_digits(value));
  for (const double value : values) digits.push_back(reference_digits(value));
  for (int n = 0; n <= 9; ++n) {
    for (std::size_t i = 0; i < near.size(); ++i) {
      char area[64];
      const std::string want = reference_text(near[i], near_digits[i], n);
      ASSERT_EQ(std::string(area, NumberTextTo(area, area + sizeof area, near[i], n).ptr), want)
          << std::hexfloat << near[i] << ", " << n << " digits";
    }
    OneByOne expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
      expected.texts += reference_text(values[i], digits[i], n);
      expected.ends.push_back(expected.texts.size());
    }
    ASSERT_EQ(TextsOneByOne(values, n).texts, expected.texts) << n << " digits";
    for (const number_text::TextsRoad road : TextsRoads()) {
      ExpectTextsOnRoad(road, values, n, expected);
    }
  }
#if defined(__x86_64__)
  // Round towards zero, flush to zero, denormals are zero, every exception masked, no flag set.
  constexpr unsigned kCallersMode = 0x6000 | 0x8000 | 0x0040 | 0x1F80;
  const unsigned original = __builtin_ia32_stmxcsr();
  const std::vector<double> some(values.begin(), values.begin() + 20000 / kWalkStride);
  for (const int n : {1, 7, 8}) {
    const OneByOne expected = TextsOneByOne(some, n);
    for (const number_text::TextsRoad road : TextsRoads()) {
      __builtin_ia32_ldmxcsr(kCallersMode);
      std::string area(expected.texts.size(), '#');
      std::vector<std::size_t> ends(some.size(), 0);
      const std::size_t written = number_text::NumberTextsOnRoad(
          road, some.data(), some.size(), n, area.data(), area.size(), ends.data());
      const unsigned after = __builtin_ia32_stmxcsr();
      __builtin_ia32_ldmxcsr(original);
      EXPECT_EQ(after, kCallersMode) << RoadName(road) << std::hex << ", MXCSR " << after;
      EXPECT_TRUE(written == some.size() && area == expected.texts)
          << RoadName(road) << ", " << n << " digits, under the caller's MXCSR";
    }
  }
#endif
}

#if KALVOSH_INTEGER_SCALING
// The eight digits from one fraction and four independent products are those of the split into
// halves, pairs and digits: at every value next to where a digit carries, and at values spread
// over the whole range.
TEST(EightDigitCharactersTest, SameAsTheDigitsSplitStepByStep) {
  std::vector<std::uint32_t> values = {0, 1, 99999999};
  for (std::uint32_t power = 10; power <= 100000000; power *= 10) {
    for (std::uint32_t multiple = power; multiple < 100000000; multiple += power) {
      values.insert(values.end(), {multiple - 1, multiple, multiple + 1});
      if (power < 1000 && multiple > 100 * power) break;
    }
  }
  for (std::uint32_t value = 0; value < 100000000; value += 997 * kWalkStride) {
    values.push_back(value);
  }
  for (const std::uint32_t value : values) {
    ASSERT_EQ(number_text::EightDigitCharacters(value),
              number_text::AsCharacters(number_text::EightDigitValues(value)))
        << value;
  }
}
#endif

TEST(ShownDigitsOfTest, SameDigitsAsTheReferenceSteps) {
  std::mt19937_64 random(0x73686F776E);
  std::vector<long double> values = DifferentialValues();
  const std::vector<long double> whole = WholeNumbers(random);
  values.insert(values.end(), whole.begin(), whole.end());
  for (const long double value : VariedValues()) {  // the finite non-zero values among them
    if (std::isfinite(value) && value != 0) values.push_back(value);
  }
  std::uniform_int_distribution<int> exponent(std::numeric_limits<long double>::min_exponent - 1,
                                              std::numeric_limits<long double>::max_exponent - 1);
  for (int i = 0; i < 100000; ++i) {  // any significand, any exponent of the type
    const auto significand = static_cast<long double>(random() | (1ULL << 63));
    values.push_back(std::ldexp(significand, exponent(random) - 63));
  }
  for (const long double value : Walked(values)) {
    const long double magnitude = std::fabs(value);
    const number_text::LeadingDigits leading = number_text::ScaleToLeadingDigits(magnitude);
    for (int n = 1; n <= 20; ++n) {
      const number_text::ShownDigits expected = number_text::RoundToShownDigits(leading, n);
      const number_text::ShownDigits shown = number_text::ShownDigitsOf(magnitude, n);
      const auto digits = [](const number_text::ShownDigits& s) {
        return std::string(s.digits, static_cast<std::size_t>(s.count));
      };
      ASSERT_EQ(digits(shown), digits(expected)) << std::hexfloat << magnitude << ", " << n;
      ASSERT_EQ(shown.point, expected.point) << std::hexfloat << magnitude << ", " << n;
    }
  }
}

}  // namespace
}  // namespace kalvosh
