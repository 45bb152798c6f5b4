/*
 * Checks soft_x87 arithmetic against independent references: the portable wide multiply and divide
 * against native 128-bit integers, conversions from double and binary128 against exact cases and
 * the compiler, and, on x86 with the 80-bit long double, Multiply, Divide, RoundToInteger and the
 * decimal scaling against the x87 unit itself. LongDoubleOf and ExtendedOfBits move an Extended to
 * and from the unit's bit layout, and Show prints both sides as fields, so a failed assertion
 * names the operands. A ProgramControlWord must stay alive across the hardware operations it
 * guards, so that the unit rounds under the report's control word. ScalingComparison counts values
 * and keeps only the first mismatch.
 */
#include "text/soft_x87.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/fpu.h"
#include "text/number_text.h"

namespace kalvosh::soft_x87 {
namespace {

// For each word a and every 37th word b (2009 words, so 55 divisors each), the multiply is checked
// only where the compiler has a 128-bit integer, while the division is checked by multiplying
// back, which needs no native wide type.
TEST(SoftX87WideTest, PortableStepsAgreeWithWideIntegers) {
  std::mt19937_64 random(0x77696465);
  std::vector<std::uint64_t> words = {0,
                                      1,
                                      2,
                                      0xFFFFFFFF,
                                      0x100000000,
                                      kIntegerBit,
                                      kIntegerBit + 1,
                                      ~std::uint64_t{0},
                                      ~std::uint64_t{0} - 1};
  // Shifting by a random 0 to 63 places makes short words as common as full ones, so both carries
  // across 32-bit halves and tiny operands occur.
  for (int i = 0; i < 2000; ++i) words.push_back(random() >> (random() % 64));
  for (const std::uint64_t a : words) {
    for (std::size_t j = 0; j < words.size(); j += 37) {
      const std::uint64_t b = words[j];
#if defined(__SIZEOF_INT128__)
      const Wide portable = MultiplyWidePortable(a, b);
      const Uint128 product = Uint128{a} * b;
      ASSERT_EQ(portable.high, static_cast<std::uint64_t>(product >> 64)) << a << " * " << b;
      ASSERT_EQ(portable.low, static_cast<std::uint64_t>(product)) << a << " * " << b;
#endif
      if (b == 0) continue;
      // With high = a % b the two-word dividend high:a is below b * 2^64, so the quotient fits in
      // 64 bits; for b = 1 this gives high = 0.
      const std::uint64_t high = a % b;  // below the divisor, as the division needs
      const QuotientAndRemainder q = DivideWidePortable(high, a, b);
      // quotient * b + remainder == high * 2^64 + a, with the remainder below b.
      const Wide back = MultiplyWidePortable(q.quotient, b);
      // The low word can wrap: with back.low = 2^64 - 1 and a remainder of 2, low is 1, and the
      // check two lines down carries 1 into the high word.
      const std::uint64_t low = back.low + q.remainder;
      ASSERT_LT(q.remainder, b);
      ASSERT_EQ(low, a) << high << ":" << a << " / " << b;
      ASSERT_EQ(back.high + (low < back.low ? 1 : 0), high) << high << ":" << a << " / " << b;
    }
  }
}

// Rounding a wider binary format to the 80-bit one, at the edges of its range.
TEST(SoftX87ConversionTest, RoundsToSixtyFourBitsWithinTheRange) {
  struct Case {
    double value;
    Extended expected;
  };
  // Extended holds the significand with its integer bit at bit 63 and an unbiased exponent, so
  // 0.75 (binary 0.11) is 0xC000... with exponent -1, DBL_MAX's 53 ones leave the low 11 bits
  // clear, and the double's least subnormal 2^-1074 comes out normalized, since the 80-bit
  // exponent range reaches far below it.
  const Case cases[] = {
      {1.0, {kIntegerBit, 0}},
      {0.75, {0xC000000000000000, -1}},
      {DBL_MAX, {0xFFFFFFFFFFFFF800, 1023}},
      {DBL_MIN, {kIntegerBit, -1022}},
      {std::numeric_limits<double>::denorm_min(), {kIntegerBit, -1074}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedOf(c.value), c.expected) << c.value;
}

#if (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64

// The x87 unit's own results, under the program's control word.
class ProgramControlWord {
 public:
  // Saves the current control word and installs kReportFpuControl; the destructor puts the saved
  // one back, so one test's setting never reaches another. Copying is deleted so the restore
  // happens once.
  ProgramControlWord() : saved_(FpuControlWord()) { SetFpuControlWord(kReportFpuControl); }
  ~ProgramControlWord() { SetFpuControlWord(saved_); }
  ProgramControlWord(const ProgramControlWord&) = delete;
  ProgramControlWord& operator=(const ProgramControlWord&) = delete;

 private:
  std::uint16_t saved_;
};

// Builds the unit's layout by hand: 8 bytes of significand, then a 15-bit biased exponent with the
// sign bit clear (bias 16383). Only a kMinExponent value with its integer bit clear gets biased
// exponent 0, which marks it subnormal.
long double LongDoubleOf(Extended x) {
  const std::uint16_t biased = static_cast<std::uint16_t>(
      (x.exponent == kMinExponent && (x.significand >> 63) == 0) ? 0 : x.exponent + 16383);
  long double value = 0;
  std::memcpy(&value, &x.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &biased, 2);
  return value;
}

// The sign bit is masked off, since the tests compare magnitudes' fields only; a biased exponent
// of 0 maps back to kMinExponent with the significand kept as stored.
Extended ExtendedOfBits(long double value) {
  std::uint64_t significand = 0;
  std::uint16_t biased = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&biased, reinterpret_cast<const char*>(&value) + 8, 2);
  biased &= 0x7FFF;
  if (significand == 0 && biased == 0) return kZero;
  return {significand, biased == 0 ? kMinExponent : biased - 16383};
}

// Comparing these strings rather than the structs makes a failure print both results as fields:
// 1.0 shows as 8000000000000000*2^(0-63).
std::string Show(Extended x) {
  char text[64];
  std::snprintf(text, sizeof text, "%016llx*2^(%d-63)",
                static_cast<unsigned long long>(x.significand), x.exponent);
  return text;
}

// Significands that make ties, carries and long runs of ones likely.
std::uint64_t AnySignificand(std::mt19937_64& random) {
  // Every case keeps bit 63 set: case 0 has a run of ones over trailing zeros, case 1 a short tail
  // under the integer bit, case 2 the significand of an integer up to 1000 (exact products), case
  // 3 a run of leading ones over random bits, and cases 4 and 5 random bits.
  switch (random() % 6) {
    case 0:
      return ~std::uint64_t{0} << (random() % 64);
    case 1:
      return kIntegerBit | (random() >> (1 + random() % 63));
    case 2:
      return OfInteger(1 + random() % 1000).significand;
    case 3:
      return kIntegerBit | ~(random() >> (random() % 64));
    default:
      return kIntegerBit | random();
  }
}

// An ordinary operand whose exponent is `exponent` or, below the normal range, a subnormal.
Extended Operand(std::mt19937_64& random, int exponent) {
  const std::uint64_t significand = AnySignificand(random);
  if (exponent >= kMinExponent) return {significand, exponent};
  // Below the normal range the significand is shifted right by the distance; more than 63 places
  // leaves the least subnormal, and max keeps the operand nonzero. Example: kMinExponent - 3
  // shifts right by 3.
  const int shift = kMinExponent - exponent;
  if (shift > 63) return {1, kMinExponent};
  return {std::max<std::uint64_t>(significand >> shift, 1), kMinExponent};
}

// Products and quotients against the unit's: anywhere in the range, and where results are
// subnormal, round to zero or to the smallest normal value, or overflow.
TEST(SoftX87DifferentialTest, MultiplyAndDivideAsTheUnit) {
  std::mt19937_64 random(0x6D756C);
  const int result_exponents[] = {-16500, -16446, -16445, -16420, -16383, -16382, -16381,
                                  -1,     0,      1,      16382,  16383,  16384};
  ProgramControlWord control;
  for (int i = 0; i < 400000; ++i) {
    // a's exponent runs from -16446 to 16383; b's is derived so the result lands at target or one
    // beside it, half the time anywhere and half the time at an edge from result_exponents.
    // Out-of-range b exponents skip the iteration.
    const int a_exponent = static_cast<int>(random() % 32830) - 16446;
    const int target = i % 2 == 0 ? static_cast<int>(random() % 32830) - 16446
                                  : result_exponents[random() % std::size(result_exponents)];
    // i % 4 picks the operation and i % 2 the kind of target, so each operation meets both random
    // and edge targets.
    const bool multiply = i % 4 < 2;
    const int b_exponent = multiply ? target - a_exponent : a_exponent - target;
    if (b_exponent < -16446 || b_exponent > kMaxExponent) continue;
    const Extended a = Operand(random, a_exponent);
    const Extended b = Operand(random, b_exponent);
    long double x = LongDoubleOf(a), y = LongDoubleOf(b);
    // The empty asm statements put the operands and result through memory and hide them from the
    // optimizer, so the unit does the operation at run time and the result is stored as an 80-bit
    // value.
    __asm__ volatile("" : "+m"(x), "+m"(y));
    long double hardware = multiply ? x * y : x / y;
    __asm__ volatile("" : "+m"(hardware));
    const Extended soft = multiply ? Multiply(a, b) : Divide(a, b);
    ASSERT_EQ(Show(soft), Show(ExtendedOfBits(hardware)))
        << Show(a) << (multiply ? " * " : " / ") << Show(b);
  }
}

TEST(SoftX87DifferentialTest, RoundToIntegerAsFistp) {
  std::mt19937_64 random(0x6669737470);
  ProgramControlWord control;
  for (int i = 0; i < 200000; ++i) {
    // Exponents from -3 to 62 keep every value below 2^63, within the signed 64-bit store of
    // fistpll, and reach values below a half that round to 0.
    const Extended x = Operand(random, static_cast<int>(random() % 66) - 3);
    long double value = LongDoubleOf(x);
    std::int64_t hardware = 0;
    // fistpll stores st(0) as a 64-bit integer, rounded as the control word says, and pops the
    // stack, hence the st clobber.
    __asm__ volatile("fistpll %0" : "=m"(hardware) : "t"(value) : "st");
    ASSERT_EQ(RoundToInteger(x), static_cast<std::uint64_t>(hardware)) << Show(x);
  }
}

#if defined(__SIZEOF_FLOAT128__)
__extension__ typedef __float128 Quad;

// Rounding the 128-bit binary format to the 80-bit one against the compiler's own conversion.
TEST(SoftX87ConversionTest, QuadAsTheCompilerConvertsIt) {
  std::mt19937_64 random(0x71756164);
  ProgramControlWord control;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t low = random(), high = random() & 0x7FFFFFFFFFFFFFFF;
    // Clearing a random number of low bits leaves trailing zeros, so exact ties and near ties come
    // up when rounding to 64 bits.
    if (i % 4 == 0) low &= ~std::uint64_t{0} << (random() % 64);  // ties and near ties
    if (i % 3 == 0) {  // exponents around the ends of the 80-bit range
      // A third of the cases take one of these biased exponents plus up to 63; binary128 uses the
      // same exponent bias as the 80-bit format.
      const std::uint64_t near[] = {0, 1, 0x7FFE, 0x7FFD, 0x3FBF, 0x3FC0};
      const std::uint64_t biased = near[random() % std::size(near)] + random() % 64;
      high = (high & 0xFFFFFFFFFFFF) | (biased & 0x7FFF) << 48;
    }
    // Infinities, NaNs and zero are left out; every other value is compared through both
    // converters.
    if ((high >> 48) == 0x7FFF || (high == 0 && low == 0)) continue;
    Quad quad = 0;
    std::memcpy(reinterpret_cast<char*>(&quad), &low, 8);
    std::memcpy(reinterpret_cast<char*>(&quad) + 8, &high, 8);
    // The compiler's conversion is the reference; both the generic ExtendedOf and
    // ExtendedOfBinary128 must match it.
    const long double converted = static_cast<long double>(quad);
    const std::string expected = Show(ExtendedOfBits(converted));
    ASSERT_EQ(Show(ExtendedOf<Quad, 16384>(quad)), expected) << std::hex << high << " " << low;
    ASSERT_EQ(Show(ExtendedOfBinary128(high, low)), expected) << std::hex << high << " " << low;
  }
}
#endif

// --- The scaling to 18 leading digits, against the unit's ------------------------------------

struct Mismatch {
  long double value;
  number_text::LeadingDigits software, hardware;
};

// Compares the two for each value; the first mismatch is kept.
class ScalingComparison {
 public:
  // Zero is skipped without counting; every other value is scaled both ways, and a difference in
  // either digits or point counts, with only the first kept.
  void Check(long double magnitude) {
    if (magnitude == 0) return;
    ++count_;
    const number_text::LeadingDigits soft = number_text::ScaleToLeadingDigitsInSoftware(magnitude);
    const number_text::LeadingDigits hard = number_text::ScaleToLeadingDigits(magnitude);
    if (soft.digits != hard.digits || soft.point != hard.point) {
      if (mismatches_ == 0) first_ = {magnitude, soft, hard};
      ++mismatches_;
    }
  }
  std::uint64_t count() const { return count_; }
  std::uint64_t mismatches() const { return mismatches_; }
  std::string First() const {
    char text[160];
    // %La prints the value in hex so the failing input can be rebuilt bit for bit.
    std::snprintf(text, sizeof text, "%La: software %llu point %d, hardware %llu point %d",
                  first_.value, static_cast<unsigned long long>(first_.software.digits),
                  first_.software.point, static_cast<unsigned long long>(first_.hardware.digits),
                  first_.hardware.point);
    return text;
  }

 private:
  std::uint64_t count_ = 0, mismatches_ = 0;
  Mismatch first_{};
};

// Assembles a long double from raw fields, sign clear, with no check that the fields form a normal
// encoding.
long double FromFields(std::uint64_t significand, int biased) {
  long double value = 0;
  const auto top = static_cast<std::uint16_t>(biased);
  std::memcpy(&value, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &top, 2);
  return value;
}

// 5^k * sig leaves exactly half a unit below 64 bits: sig = 2^(s-1) / 5^k modulo 2^s, for the
// s bits dropped, with random bits above.
std::uint64_t TieSignificand(std::mt19937_64& random, int k, int dropped) {
  // power is 5^k, which fits in 64 bits for k up to 27. Newton's step x *= 2 - p*x doubles the
  // correct low bits of an inverse modulo 2^64; starting from p itself gives 3 (an odd square is 1
  // modulo 8), and six steps reach 96, past 64.
  std::uint64_t power = 1;
  for (int i = 0; i < k; ++i) power *= 5;
  std::uint64_t inverse = power;  // modulo 2^64, by Newton's steps
  for (int i = 0; i < 6; ++i) inverse *= 2 - power * inverse;
  const std::uint64_t mask = (std::uint64_t{1} << dropped) - 1;
  // Since power * inverse is 1 modulo 2^64, power * low has exactly 2^(dropped-1) in its low
  // `dropped` bits, a tie; the random upper bits are multiples of 2^dropped and leave that
  // unchanged. dropped must be 1 to 63.
  const std::uint64_t low = ((std::uint64_t{1} << (dropped - 1)) * inverse) & mask;
  return kIntegerBit | (random() & ~mask & ~kIntegerBit) | low;
}

// Random values of the kinds the scaling meets, `count` of them.
void CheckRandomValues(ScalingComparison& comparison, std::mt19937_64& random,
                       std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    // i % 4 picks the kind: 0 a double's bits, 1 and 2 the 80-bit format's fields, 3 a tie or a
    // whole number and a half.
    switch (i % 4) {
      case 0: {  // a double's bits
        const std::uint64_t bits = random() & 0x7FFFFFFFFFFFFFFF;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d) && d != 0) comparison.Check(d);
        break;
      }
      case 1:  // an 80-bit value's
      case 2: {
        // Biased exponents 0 to 0x7FFE leave out infinities and NaNs; under 0 the significand has
        // its top bit clear, a true subnormal, and a zero significand is skipped.
        const auto biased = static_cast<int>(random() % 0x7FFF);
        const std::uint64_t significand =
            biased == 0 ? random() >> (1 + random() % 63) : AnySignificand(random);
        if (significand != 0) comparison.Check(FromFields(significand, biased));
        break;
      }
      default: {  // a product of 5^k that lies at a tie, or a whole number and a half
        const int k = 1 + static_cast<int>(random() % 27);
        const auto bits =
            static_cast<int>(std::bit_width(static_cast<std::uint64_t>(std::pow(5.0L, k))));
        const int dropped = bits - 1 + static_cast<int>(random() % 2);
        int e = 56;
        while (((e * 19728) >> 16) > 17 - k) --e;
        if (random() % 2 == 0) {
          comparison.Check(FromFields(TieSignificand(random, k, dropped), e + 16383));
        } else {
          // An 18-digit integer from 10^17 to below 10^18 plus a half is exact in a 64-bit
          // significand (below 2^60 with one fraction bit), so the value lies exactly between two
          // integers.
          const std::uint64_t whole = 100000000000000000 + random() % 900000000000000000;
          comparison.Check(static_cast<long double>(whole) + 0.5L);
        }
      }
    }
  }
}

TEST(SoftX87DifferentialTest, ScalingAsTheUnit) {
  ScalingComparison comparison;
  // Every binary exponent, subnormal ones included, with its neighbours.
  for (int e = -16445; e <= 16383; ++e) {
    const long double power = std::ldexp(1.0L, e);
    comparison.Check(power);
    comparison.Check(std::nextafter(power, 0.0L));
    if (e < 16383) comparison.Check(std::nextafter(power, LDBL_MAX));
  }
  // Every power of ten, as the C library reads it, with its neighbours.
  for (int e = -4951; e <= 4932; ++e) {
    const std::string text = "1e" + std::to_string(e);
    // strtold's reading of 10^e is stepped down twice and then five values are checked: two below,
    // the value itself and two above. The loops stop at 0 or LDBL_MAX, where the reading
    // underflowed or overflowed.
    long double power = std::strtold(text.c_str(), nullptr);
    for (int step = 0; step < 2 && power > 0 && power < LDBL_MAX; ++step) {
      power = std::nextafter(power, 0.0L);
    }
    for (int step = 0; step < 5 && power > 0 && power < LDBL_MAX; ++step) {
      comparison.Check(power);
      power = std::nextafter(power, LDBL_MAX);
    }
  }
  std::mt19937_64 random(0x736F66743837);
  // 400000 values, so 100000 of each kind in CheckRandomValues.
  CheckRandomValues(comparison, random, 400000);
  EXPECT_EQ(comparison.mismatches(), 0u) << comparison.First();
}

// The long run: KALVOSH_SOFT_X87_VALUES random values (say 1000000000), from the seed in
// KALVOSH_SOFT_X87_SEED; skipped without them.
TEST(SoftX87DifferentialTest, LongRun) {
  const char* values = std::getenv("KALVOSH_SOFT_X87_VALUES");
  if (values == nullptr) GTEST_SKIP() << "KALVOSH_SOFT_X87_VALUES is not set";
  const char* seed = std::getenv("KALVOSH_SOFT_X87_SEED");
  // strtoull with base 0 takes decimal, 0x hex or leading-0 octal; without a seed the generator
  // starts from 1.
  std::mt19937_64 random(seed != nullptr ? std::strtoull(seed, nullptr, 0) : 1);
  ScalingComparison comparison;
  CheckRandomValues(comparison, random, std::strtoull(values, nullptr, 0));
  // The requested count can exceed the compared one, since zeros and non-finite doubles are
  // skipped.
  std::printf("%llu values (%llu compared), %llu mismatches\n", std::strtoull(values, nullptr, 0),
              static_cast<unsigned long long>(comparison.count()),
              static_cast<unsigned long long>(comparison.mismatches()));
  EXPECT_EQ(comparison.mismatches(), 0u) << comparison.First();
}

#endif

}  // namespace
}  // namespace kalvosh::soft_x87
