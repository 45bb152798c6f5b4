// What every road of the number texts shares: the 80-bit encoding, control word, powers of ten.
//
// The reference scaling's steps (ScaleToLeadingDigits) are here too, for the roads that take the
// same floating-point operations with less around them.
#ifndef KALVOSH_TEXT_NUMBER_STEPS_H_
#define KALVOSH_TEXT_NUMBER_STEPS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/fpu.h"
#include "text/number_text.h"

// An x87 unit with long double its 80-bit format: the reference steps run on the unit.
#if (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64
#define KALVOSH_X87_UNIT 1
#else
#define KALVOSH_X87_UNIT 0
#endif

// The texts' own roads read the 80-bit encoding and use the unit. Without the unit, or with
// KALVOSH_SOFTWARE_X87 defined, the texts take the same steps in software (text/soft_x87.h).
#if KALVOSH_X87_UNIT && !defined(KALVOSH_SOFTWARE_X87)
#define KALVOSH_X87_EXTENDED 1
#else
#define KALVOSH_X87_EXTENDED 0
#endif

// The steps of the common road are folded into the two entry points: as calls, each would pass
// its long double through memory and its digits through the stack.
#define KALVOSH_INLINE [[gnu::always_inline]] inline

namespace kalvosh::number_text {

// 10^0 .. 10^7.
constexpr std::uint32_t kSmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// 10^8, 10^16, 10^32, ..., 10^4096: each power is the square of the one before. The entries are
// the exact powers rounded to the nearest value with a 64-bit significand (ties to even),
// worked out in exact integer arithmetic and written as hex floats so that the compiler takes
// them bit for bit: 10^8 and 10^16 are exact (5^16 < 2^64), the others are within half a unit
// in the last place.
constexpr int kSquaredPowerCount = 10;
constexpr long double kSquaredPowers[kSquaredPowerCount] = {
    0x5F5E100p+0L,              // 10^8
    0x2386F26FC10000p+0L,       // 10^16
    0x9DC5ADA82B70B59Ep+43L,    // 10^32
    0xC2781F49FFCFA6D5p+149L,   // 10^64
    0x93BA47C980E98CE0p+362L,   // 10^128
    0xAA7EEBFB9DF9DE8Ep+787L,   // 10^256
    0xE319A0AEA60E91C7p+1637L,  // 10^512
    0xC976758681750C17p+3338L,  // 10^1024
    0x9E8B3B5DC53D5DE5p+6740L,  // 10^2048
    0xC46052028A20979Bp+13543L  // 10^4096
};
constexpr int kLargestTableExponent = 4096;

// 10^exponent (0 to 4096) as PowerOfTen defines it: the small power, then times each squared
// power that the bits of exponent / 8 select, the smallest first.
constexpr long double PowerOfTenSteps(int exponent) noexcept {
  long double power = kSmallPowers[exponent % 8];
  int entry = 0;
  for (int bits = exponent / 8; bits != 0; bits >>= 1, ++entry) {
    if (bits % 2 == 1) power *= kSquaredPowers[entry];
  }
  return power;
}

// PowerOfTenSteps(k) for k from 0 to 511 (the small powers and the first six squared ones),
// worked out by the compiler. It rounds each product to the nearest value with a 64-bit
// significand, ties to even, as the x87 unit does under the program's control word, so every
// entry is PowerOfTen's own result bit for bit; the tests hold the two roads against each other
// at every binary exponent. It covers every scaling of a double.
constexpr int kPowerTableSize = 512;
constexpr int kFirstUntabledEntry = 6;  // 10^512
static_assert(kPowerTableSize == 8 << kFirstUntabledEntry);
#if KALVOSH_X87_UNIT
constexpr std::array<long double, kPowerTableSize> kPowerTable = [] {
  std::array<long double, kPowerTableSize> powers{};
  for (int k = 0; k < kPowerTableSize; ++k)
    powers[static_cast<std::size_t>(k)] = PowerOfTenSteps(k);
  return powers;
}();
#endif

#if KALVOSH_X87_EXTENDED
// PowerOfTen(exponent) in fewer steps: the steps are taken smallest power first, so those below
// 10^512 are the table's entry for the low bits, and the larger squared powers follow in order.
KALVOSH_INLINE long double TabledPowerOfTen(int exponent) noexcept {
  long double power = kPowerTable[static_cast<std::size_t>(exponent % kPowerTableSize)];
  int entry = kFirstUntabledEntry;
  for (int bits = exponent / kPowerTableSize; bits != 0; bits >>= 1, ++entry) {
    if (bits % 2 == 1) power *= kSquaredPowers[entry];
  }
  return power;
}
#endif

constexpr long double kTenTo17 = 1e17L;  // exact: 5^17 < 2^64
constexpr long double kTenTo18 = 1e18L;  // exact: 5^18 < 2^64

// 10^0 .. 10^18, for rounding the 18 leading digits in integer arithmetic.
constexpr std::array<std::uint64_t, kLeadingDigitCount + 1> kIntegerPowers = [] {
  std::array<std::uint64_t, kLeadingDigitCount + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();
constexpr std::uint64_t kTenTo17Integer = kIntegerPowers[17];
constexpr std::uint64_t kTenTo18Integer = kIntegerPowers[18];

// floor(log10(whole)) for whole > 0: bit_width * 1233 / 4096 is floor(log10(2^bit_width)) or
// one more.
KALVOSH_INLINE int DecimalExponentOfWhole(std::uint64_t whole) noexcept {
  const int estimate = static_cast<int>(std::bit_width(whole)) * 1233 >> 12;
  return estimate - int{whole < kIntegerPowers[static_cast<std::size_t>(estimate)]};
}

// Larger requests for significant digits give the same text as this many: no value of the long
// double range has as many digits before the point or as many after it up to its last
// significant one. Clamping keeps the length arithmetic well inside int.
constexpr int kMostSignificantDigits = 20000;

// The scaling runs with the x87 unit set as the program sets it at start-up
// (kReportFpuControl: 64-bit significand, round to nearest, exceptions masked), whatever the
// caller has loaded: a thread that runs with a 53-bit significand, as Windows starts them, gets
// the same digits. When the caller's control word differs in those fields the x87 environment
// is saved, the program's word loaded, and the saved environment (control word and status
// flags) put back afterwards; otherwise the unit is left alone.
#if KALVOSH_X87_UNIT
// Whether the x87 unit already computes as the program sets it: the same exception masks,
// precision control and rounding control.
KALVOSH_INLINE bool ReportFpuInForce() noexcept {
  constexpr std::uint16_t kControlFields = 0x0F3F;
  return (FpuControlWord() & kControlFields) == (kReportFpuControl & kControlFields);
}

class ReportFpuScope {
 public:
  ReportFpuScope() noexcept {
    if (!ReportFpuInForce()) {
      __asm__ volatile("fnstenv %0" : "=m"(saved_));
      SetFpuControlWord(kReportFpuControl);
      restore_ = true;
    }
  }
  // fldenv also loads the register stack's top and its tags, which belong to the code around:
  // the compiler may have pushed or popped values since the environment was saved. Those two
  // are taken as they are now; the control word and the exception flags as they were.
  ~ReportFpuScope() {
    if (!restore_) return;
    Environment now;
    __asm__ volatile("fnstenv %0" : "=m"(now));
    std::uint16_t status_saved = 0, status_now = 0;
    std::memcpy(&status_saved, saved_.bytes + kStatusWord, 2);
    std::memcpy(&status_now, now.bytes + kStatusWord, 2);
    const auto status =
        static_cast<std::uint16_t>((status_saved & ~kStackTop) | (status_now & kStackTop));
    std::memcpy(saved_.bytes + kStatusWord, &status, 2);
    std::memcpy(saved_.bytes + kTagWord, now.bytes + kTagWord, 2);
    __asm__ volatile("fldenv %0" : : "m"(saved_));
  }
  ReportFpuScope(const ReportFpuScope&) = delete;
  ReportFpuScope& operator=(const ReportFpuScope&) = delete;

 private:
  // The 28 bytes of fnstenv in a 32-bit or 64-bit program: the control word at 0, the status
  // word (with the stack's top in bits 11 to 13) at 4, the tag word at 8.
  struct Environment {
    unsigned char bytes[28];
  };
  static constexpr int kStatusWord = 4;
  static constexpr int kTagWord = 8;
  static constexpr std::uint16_t kStackTop = 0x3800;
  Environment saved_{};
  bool restore_ = false;
};
#else
class ReportFpuScope {};
#endif

#if KALVOSH_X87_UNIT
// The fields of an x87 extended value: a 64-bit significand with an explicit integer bit, and
// the sign above a 15-bit biased exponent.
struct ExtendedBits {
  static constexpr int kBias = 16383;
  std::uint64_t significand;
  std::uint16_t sign_and_exponent;

  int BiasedExponent() const noexcept { return sign_and_exponent & 0x7FFF; }
  bool Negative() const noexcept { return sign_and_exponent >> 15 != 0; }
  bool Zero() const noexcept { return (BiasedExponent() == 0) & (significand == 0); }
  // Zero, normal or subnormal, each in its one valid encoding: the integer bit is set exactly
  // when the biased exponent is not 0. Infinities, NaNs and the encodings that the x87 unit
  // itself rejects or never makes (unnormals, pseudo-denormals) are not ordinary.
  bool Ordinary() const noexcept {
    const int biased = BiasedExponent();
    return (biased != 0x7FFF) & ((significand >> 63) == std::uint64_t{biased != 0});
  }
  // The value as an integer when it is a whole number from 1 to 10^18 - 1, else 0.
  std::uint64_t WholeBelowTenTo18() const noexcept {
    const unsigned binary_exponent = static_cast<unsigned>(BiasedExponent() - kBias);
    if (binary_exponent > 59 || significand << (binary_exponent + 1) != 0) return 0;
    const std::uint64_t whole = significand >> (63 - binary_exponent);
    return whole < kTenTo18Integer ? whole : 0;
  }
  // Whether the value is 0 or a whole number below 10^6 in magnitude, which then goes to
  // `whole`. Other values leave on their exponent alone; 0 and the whole numbers take the same
  // branches. An unnormal (the integer bit clear under a nonzero exponent) is none of them.
  bool SmallWhole(std::uint64_t& whole) const noexcept {
    constexpr unsigned kLargestExponent = 19;  // 2^20 > 10^6
    const unsigned binary_exponent = static_cast<unsigned>(BiasedExponent() - kBias);
    if (!((binary_exponent <= kLargestExponent) | Zero())) return false;
    const unsigned shift = std::min(binary_exponent, kLargestExponent);
    whole = significand >> (63 - shift);
    return (significand << (shift + 1) == 0) & (whole < 1000000) &
           ((significand >> 63) == std::uint64_t{BiasedExponent() != 0});
  }
  // std::ilogb of an ordinary non-zero value.
  int BinaryExponent() const noexcept {
    if (BiasedExponent() != 0) return BiasedExponent() - kBias;
    return 1 - kBias - std::countl_zero(significand);  // subnormal: 2^(1 - bias - 63) units
  }
};

// The fields are read as stored, 8 bytes and then exactly 2: a value that has just been stored
// (as an argument is) hands its bytes on to loads within its 10 bytes, but a compiler left to
// itself reads the 2 as part of 8 reaching past them, which waits for the store to finish.
KALVOSH_INLINE ExtendedBits BitsOf(const long double& value) noexcept {
  ExtendedBits bits;
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  const char* const top = reinterpret_cast<const char*>(&value) + 8;
  __asm__("movzwl %1, %k0"
          : "=r"(bits.sign_and_exponent)
          : "m"(*reinterpret_cast<const char(*)[2]>(top)));
  return bits;
}
#endif

#if KALVOSH_X87_EXTENDED
// `x` (0 <= x < 2^63) rounded to an integer as the x87 unit's rounding control says: to the
// nearest, ties to even, under the program's control word.
KALVOSH_INLINE std::uint64_t RoundAsX87Does(long double x) noexcept {
  std::int64_t whole = 0;
  __asm__("fistpll %0" : "=m"(whole) : "t"(x) : "st");
  return static_cast<std::uint64_t>(whole);
}
#endif

// Makes `value` pass through memory at this point, so that the arithmetic on it can move
// neither before nor after the control word changes around it.
template <typename T>
void PinInMemory(T& value) noexcept {
  __asm__ volatile("" : "+m"(value));
}

// An estimate of the decimal exponent of magnitudes in [2^binary_exponent,
// 2^(binary_exponent + 1)): floor(binary_exponent * 19728 / 65536). The factor lies just below
// log10(2), so the estimate may be one below the decimal exponent of the magnitude, and for
// some negative binary exponents (between -16437 and -681) one above it.
KALVOSH_INLINE int EstimateDecimalExponent(int binary_exponent) noexcept {
  return (binary_exponent * 19728) >> 16;  // an arithmetic shift rounds towards minus infinity
}

// `magnitude` times 10^scale. Past 10^4096 either way, 10^4096 is applied to the magnitude on
// its own first, so that neither the power nor the product leaves the long double range (a
// subnormal needs up to 10^4968).
//
// Scaling down divides by 10^-scale rather than multiplying by a reciprocal power: 10^n is
// exact up to 10^27 while no 10^-n is exact in binary, so every magnitude from 10^-10 to 10^45
// is scaled by an exact power and rounded only once here. Beyond that both ways carry the
// rounding of the table entries.
template <long double (*kPowerOfTen)(int)>
KALVOSH_INLINE long double ScaleByPowerOfTen(long double magnitude, int scale) noexcept {
  constexpr long double kLargestPower = kSquaredPowers[kSquaredPowerCount - 1];
  if (scale > kLargestTableExponent) {
    magnitude *= kLargestPower;
    scale -= kLargestTableExponent;
  } else if (scale < -kLargestTableExponent) {
    magnitude /= kLargestPower;
    scale += kLargestTableExponent;
  }
  return scale >= 0 ? magnitude * kPowerOfTen(scale) : magnitude / kPowerOfTen(-scale);
}

// A magnitude scaled into [10^17, 10^18), not yet rounded to an integer, and the decimal
// exponent of the magnitude's first digit.
struct ScaledMagnitude {
  long double scaled;
  int exponent;
};

template <long double (*kPowerOfTen)(int)>
KALVOSH_INLINE ScaledMagnitude ScaleIntoLeadingRange(long double magnitude,
                                                     int binary_exponent) noexcept {
  int exponent = EstimateDecimalExponent(binary_exponent);
  long double scaled = ScaleByPowerOfTen<kPowerOfTen>(magnitude, kLeadingDigitCount - 1 - exponent);
  // The estimate can be one off either way; one step by ten corrects it.
  if (scaled >= kTenTo18) {
    scaled /= 10;
    ++exponent;
  } else if (scaled < kTenTo17) {
    scaled *= 10;
    --exponent;
  }
  return {scaled, exponent};
}

// The rounded product `digits` in [10^17, 10^18] with its first digit at 10^exponent.
KALVOSH_INLINE LeadingDigits LeadingDigitsOf(std::uint64_t digits, int exponent) noexcept {
  LeadingDigits leading{digits, exponent + 1};
  if (leading.digits == kTenTo18Integer) {  // rounded up past 999999999999999999
    leading.digits = kTenTo17Integer;
    ++leading.point;
  }
  return leading;
}

}  // namespace kalvosh::number_text

#endif  // KALVOSH_TEXT_NUMBER_STEPS_H_
