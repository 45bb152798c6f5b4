// The number texts: scaling to 18 leading digits, rounding to the digits shown, and the plain
// and exponent layouts.
//
// ShownDigitsOf is the road the texts take. It makes the same floating-point operations as
// ScaleToLeadingDigits, in the same order and with the same rounding, so its digits are those of
// the reference steps bit for bit; around them it is cheap: the binary exponent comes from the
// value's bits, the powers of ten below 10^512 from a table of their results, the product is
// rounded to an integer by one x87 store under the rounding mode already in force, whole numbers
// skip the floating-point steps (for them every step is exact), the rounding to the digits shown
// is integer arithmetic on the 18 digits, and the digits are made eight at a time. NumberTextTo
// writes 0 and the whole numbers below 10^6 that show all their digits straight from a word.
//
// Without an x87 unit (or with KALVOSH_SOFTWARE_X87) the texts take a plainer road: the value
// is taken as the 80-bit format holds it, and ScaleInSoftware makes the reference steps in
// integer arithmetic (text/soft_x87.h), each rounded as the unit rounds it.
#include "text/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "kalvosh/kalvosh.h"
#include "platform/fpu.h"
#include "text/soft_x87.h"
#include "text/value_text.h"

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

namespace kalvosh {
namespace number_text {
namespace {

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

// --- The scaling in software ----------------------------------------------------------------
//
// ScaleToLeadingDigits step for step in soft_x87's arithmetic: the same powers of ten, taken in
// the same order, each product and quotient rounded as the x87 unit rounds it under the
// program's control word. It is the texts' road where there is no x87 unit.

// kSquaredPowers as soft_x87 values: 10^8 and 10^16 exactly, the others the 64-bit
// significands of their hex floats with the exponent moved by 63.
constexpr soft_x87::Extended kSoftSquaredPowers[kSquaredPowerCount] = {
    soft_x87::OfInteger(100000000),  soft_x87::OfInteger(10000000000000000),
    {0x9DC5ADA82B70B59E, 43 + 63},   {0xC2781F49FFCFA6D5, 149 + 63},
    {0x93BA47C980E98CE0, 362 + 63},  {0xAA7EEBFB9DF9DE8E, 787 + 63},
    {0xE319A0AEA60E91C7, 1637 + 63}, {0xC976758681750C17, 3338 + 63},
    {0x9E8B3B5DC53D5DE5, 6740 + 63}, {0xC46052028A20979B, 13543 + 63}};

// PowerOfTenSteps(k) for k from 0 to 511, in soft_x87's arithmetic.
constexpr std::array<soft_x87::Extended, kPowerTableSize> kSoftPowerTable = [] {
  std::array<soft_x87::Extended, kPowerTableSize> powers{};
  for (int k = 0; k < kPowerTableSize; ++k) {
    soft_x87::Extended power = soft_x87::OfInteger(kSmallPowers[k % 8]);
    int entry = 0;
    for (int bits = k / 8; bits != 0; bits >>= 1, ++entry) {
      if (bits % 2 == 1) power = soft_x87::Multiply(power, kSoftSquaredPowers[entry]);
    }
    powers[static_cast<std::size_t>(k)] = power;
  }
  return powers;
}();

#if KALVOSH_X87_UNIT
// Both tables hold the unit's results: the compiler works the long double one out in the
// 80-bit format with the unit's rounding.
static_assert([] {
  for (int i = 0; i < kSquaredPowerCount; ++i) {
    if (soft_x87::ToFloat<long double>(kSoftSquaredPowers[i]) != kSquaredPowers[i]) return false;
  }
  for (std::size_t k = 0; k < kPowerTable.size(); ++k) {
    if (soft_x87::ToFloat<long double>(kSoftPowerTable[k]) != kPowerTable[k]) return false;
  }
  return true;
}());
#endif

// PowerOfTen(exponent) in soft_x87's arithmetic, 0 <= exponent <= 4096.
soft_x87::Extended SoftPowerOfTen(int exponent) noexcept {
  soft_x87::Extended power = kSoftPowerTable[static_cast<std::size_t>(exponent % kPowerTableSize)];
  int entry = kFirstUntabledEntry;
  for (int bits = exponent / kPowerTableSize; bits != 0; bits >>= 1, ++entry) {
    if (bits % 2 == 1) power = soft_x87::Multiply(power, kSoftSquaredPowers[entry]);
  }
  return power;
}

// ScaleToLeadingDigits of a finite non-zero `magnitude`.
LeadingDigits ScaleInSoftware(soft_x87::Extended magnitude) noexcept {
  constexpr soft_x87::Extended kTen = soft_x87::OfInteger(10);
  constexpr soft_x87::Extended kSoftTenTo17 = soft_x87::OfInteger(kTenTo17Integer);
  constexpr soft_x87::Extended kSoftTenTo18 = soft_x87::OfInteger(kTenTo18Integer);
  int exponent = EstimateDecimalExponent(soft_x87::Normalized(magnitude).exponent);
  int scale = kLeadingDigitCount - 1 - exponent;
  soft_x87::Extended scaled = magnitude;
  if (scale > kLargestTableExponent) {
    scaled = soft_x87::Multiply(scaled, kSoftSquaredPowers[kSquaredPowerCount - 1]);
    scale -= kLargestTableExponent;
  } else if (scale < -kLargestTableExponent) {
    scaled = soft_x87::Divide(scaled, kSoftSquaredPowers[kSquaredPowerCount - 1]);
    scale += kLargestTableExponent;
  }
  scaled = scale >= 0 ? soft_x87::Multiply(scaled, SoftPowerOfTen(scale))
                      : soft_x87::Divide(scaled, SoftPowerOfTen(-scale));
  if (!soft_x87::Less(scaled, kSoftTenTo18)) {
    scaled = soft_x87::Divide(scaled, kTen);
    ++exponent;
  } else if (soft_x87::Less(scaled, kSoftTenTo17)) {
    scaled = soft_x87::Multiply(scaled, kTen);
    --exponent;
  }
  return LeadingDigitsOf(soft_x87::RoundToInteger(scaled), exponent);
}

// A finite non-negative `magnitude` as the 80-bit format holds it (value_text.h): its own
// fields where long double is that format (a pseudo-denormal read as the unit reads it),
// otherwise rounded to it.
soft_x87::Extended SoftExtendedOf(long double magnitude) noexcept {
#if KALVOSH_X87_UNIT
  const ExtendedBits bits = BitsOf(magnitude);
  if (bits.BiasedExponent() == 0) return {bits.significand, soft_x87::kMinExponent};
  return {bits.significand, bits.BiasedExponent() - ExtendedBits::kBias};
#elif LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384
  std::uint64_t halves[2] = {};  // binary128, its fields read as integers
  std::memcpy(halves, &magnitude, sizeof halves);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  return soft_x87::ExtendedOfBinary128(halves[kLittle ? 1 : 0], halves[kLittle ? 0 : 1]);
#else
  if (magnitude == 0) return soft_x87::kZero;
  return soft_x87::ExtendedOf(magnitude);
#endif
}

// --- Integer steps ---------------------------------------------------------------------------

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Uint128;

// floor(x / 10^k) as (x * multiplier) >> (64 + shift) for every x below 2^60 (so for every
// 18-digit number), without a division: with l = ceil(log2(10^k)) and multiplier =
// ceil(2^(60 + l) / 10^k), the multiplier exceeds 2^(60 + l) / 10^k by less than 2^l / 10^k,
// which keeps the product's error below one unit of the quotient for 60-bit x.
struct Reciprocal {
  std::uint64_t multiplier;
  int shift;
};

constexpr std::array<Reciprocal, kLeadingDigitCount> kReciprocalPowers = [] {
  std::array<Reciprocal, kLeadingDigitCount> reciprocals{};
  for (std::size_t k = 1; k < reciprocals.size(); ++k) {
    const std::uint64_t divisor = kIntegerPowers[k];
    int l = 0;
    while ((std::uint64_t{1} << l) < divisor) ++l;
    const Uint128 numerator = Uint128{1} << (60 + l);
    reciprocals[k] = {static_cast<std::uint64_t>((numerator + divisor - 1) / divisor), l - 4};
  }
  return reciprocals;
}();

// `x` / 10^k for x < 10^18 and 1 <= k < 18.
KALVOSH_INLINE constexpr std::uint64_t DivideByPowerOfTen(std::uint64_t x, int k) noexcept {
  const Reciprocal r = kReciprocalPowers[static_cast<std::size_t>(k)];
  return static_cast<std::uint64_t>((Uint128{x} * r.multiplier) >> 64) >> r.shift;
}

static_assert([] {
  for (int k = 1; k < kLeadingDigitCount; ++k) {
    const std::uint64_t d = kIntegerPowers[static_cast<std::size_t>(k)];
    for (const std::uint64_t x : {d - 1, d, kTenTo18Integer - 1, kTenTo18Integer / d * d - 1}) {
      if (DivideByPowerOfTen(x, k) != x / d) return false;
    }
  }
  return true;
}());
#else
KALVOSH_INLINE constexpr std::uint64_t DivideByPowerOfTen(std::uint64_t x, int k) noexcept {
  return x / kIntegerPowers[static_cast<std::size_t>(k)];
}
#endif

// "00" "01" ... "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (below 100) as two digits, a leading zero kept.
void PutTwoDigits(char* out, std::uint32_t value) noexcept {
  std::memcpy(out, &kDigitPairs[std::size_t{2} * value], 2);
}

// The eight decimal digits of `value` (below 10^8), leading zeros kept, as byte values 0 to 9
// in the order of memory, in one word: two halves of four digits, each split into two pairs and
// each pair into two digits, every lane at once. (x * 10486) >> 20 is x / 100 for x < 10^4, and
// (x * 103) >> 10 is x / 10 for x < 100; no lane's product reaches the next lane.
KALVOSH_INLINE std::uint64_t EightDigitValues(std::uint32_t value) noexcept {
  std::uint64_t lanes = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007F;
  lanes = (lanes - hundreds * 100) << 16 | hundreds;
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000F;
  lanes = (lanes - tens * 10) << 8 | tens;
  if constexpr (std::endian::native == std::endian::big) lanes = __builtin_bswap64(lanes);
  return lanes;
}

// The digits of EightDigitValues as characters.
KALVOSH_INLINE std::uint64_t AsCharacters(std::uint64_t digit_values) noexcept {
  return digit_values | 0x3030303030303030;
}

// Writes the digits of EightDigitValues as characters.
KALVOSH_INLINE void PutEightDigits(char* out, std::uint64_t digit_values) noexcept {
  const std::uint64_t characters = AsCharacters(digit_values);
  std::memcpy(out, &characters, 8);
}

// How many of the eight digits of EightDigitValues (not all zeros) stand before the trailing
// zeros.
KALVOSH_INLINE int DigitsBeforeTrailingZeros(std::uint64_t digit_values) noexcept {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  return 8 - (kLittle ? std::countl_zero(digit_values) : std::countr_zero(digit_values)) / 8;
}

// RoundToShownDigits in integer arithmetic, into `shown`: the kept digits are a quotient by a
// power of ten, the first dropped digit is read off the remainder, and the rounded digits are
// written all at once.
KALVOSH_INLINE void RoundLeadingDigits(LeadingDigits leading, int significant_digits,
                                       ShownDigits& shown) noexcept {
  shown.point = leading.point;
  const int kept = std::min(std::max(significant_digits, 1), kLeadingDigitCount);
  std::uint64_t digits = leading.digits;  // the kept digits, rounded
  if (kept < kLeadingDigitCount) {
    const int dropped = kLeadingDigitCount - kept;
    const std::uint64_t unit = kIntegerPowers[static_cast<std::size_t>(dropped)];
    const std::uint64_t tenth = kIntegerPowers[static_cast<std::size_t>(dropped - 1)];
    digits = DivideByPowerOfTen(leading.digits, dropped);
    const std::uint64_t rest = leading.digits - digits * unit;
    // The first dropped digit is rest / tenth: above 5 it rounds up, and 5 an odd last digit.
    // Added without a branch: it goes either way about as often.
    digits += std::uint64_t{rest >= 6 * tenth} | (std::uint64_t{rest >= 5 * tenth} & digits & 1);
    if (digits == kIntegerPowers[static_cast<std::size_t>(kept)]) {  // carried out of the first
      digits /= 10;
      ++shown.point;
    }
  }
  // The digits, zeros after the kept ones, as a block of eight, or as 8 + 8 + 2.
  if (kept <= 8) {
    const auto first = static_cast<std::uint32_t>(digits * kIntegerPowers[8 - kept]);
    const std::uint64_t first_values = EightDigitValues(first);
    PutEightDigits(shown.digits, first_values);
    shown.count = DigitsBeforeTrailingZeros(first_values);
    return;
  }
  constexpr std::uint64_t kTenTo10 = kIntegerPowers[10];
  const std::uint64_t rounded = digits * kIntegerPowers[static_cast<std::size_t>(18 - kept)];
  const auto first = static_cast<std::uint32_t>(rounded / kTenTo10);
  const std::uint64_t first_values = EightDigitValues(first);
  PutEightDigits(shown.digits, first_values);
  const std::uint64_t rest = rounded - first * kTenTo10;
  const auto middle = static_cast<std::uint32_t>(rest / 100);
  const auto last = static_cast<std::uint32_t>(rest % 100);
  const std::uint64_t middle_values = EightDigitValues(middle);
  PutEightDigits(shown.digits + 8, middle_values);
  PutTwoDigits(shown.digits + 16, last);
  if (last != 0) {
    shown.count = last % 10 != 0 ? 18 : 17;
  } else if (middle != 0) {
    shown.count = 8 + DigitsBeforeTrailingZeros(middle_values);
  } else {
    shown.count = DigitsBeforeTrailingZeros(first_values);
  }
}

// --- Scaling in integer arithmetic ----------------------------------------------------------
//
// For a normal value whose scaling takes one table power (every double does), the steps of
// ScaleToLeadingDigits are done on the values' significands and exponents in integer
// arithmetic, each rounded exactly as the x87 unit rounds it under the program's control word
// (to the nearest value with a 64-bit significand, ties to even). The digits are so the same
// bit for bit whatever control word the caller has loaded, and the unit is not touched: nothing
// goes through memory, and the correction by ten is worked out both ways and one of them
// taken, with no branch on the product.
#if KALVOSH_X87_EXTENDED && defined(__x86_64__) && defined(__SIZEOF_INT128__)
#define KALVOSH_INTEGER_SCALING 1

// Extended values as the software steps hold them, and the entries of kPowerTable among them
// (kSoftPowerTable): here only normal values occur, so the steps below can do without the
// software's cases for tiny and huge results.
using soft_x87::Extended;
using soft_x87::kIntegerBit;

// Whether `kept` goes up by one for the bits dropped below it, given left-aligned in `dropped`
// (so that half a unit is 2^63): above half, or at half when `kept` is odd. The lowest bit of
// `dropped` stands for no dropped bit of a tie, so the odd test can go there.
KALVOSH_INLINE std::uint64_t RoundsUpNearestEven(std::uint64_t kept,
                                                 std::uint64_t dropped) noexcept {
  return std::uint64_t{(dropped | (kept & 1)) > kIntegerBit};
}

// `significand` + `up` as an extended value of `exponent`: a carry out of the top bit leaves
// the integer bit alone, one binade up.
KALVOSH_INLINE Extended WithCarry(std::uint64_t significand, std::uint64_t up,
                                  int exponent) noexcept {
  const std::uint64_t sum = significand + up;
  const bool carried = sum == 0;
  return {carried ? kIntegerBit : sum, exponent + int{carried}};
}

// a * b as the x87 unit rounds it, for a product within the normal range.
KALVOSH_INLINE Extended MultiplyInRange(Extended a, Extended b) noexcept {
  const Uint128 product = Uint128{a.significand} * b.significand;  // in [2^126, 2^128)
  const auto top = static_cast<std::uint64_t>(product >> 127);
  // Doubled below 2^127, by an addition rather than a branch on the top bit.
  const Uint128 normalized = product + (product & -Uint128{1 - top});
  const auto kept = static_cast<std::uint64_t>(normalized >> 64);
  const auto dropped = static_cast<std::uint64_t>(normalized);
  return WithCarry(kept, RoundsUpNearestEven(kept, dropped),
                   a.exponent + b.exponent + static_cast<int>(top));
}

// a / b as the x87 unit rounds it, for a quotient within the normal range. The quotient of the
// significands is taken to 64 bits by the processor's division of 128 bits by 64; the
// remainder tells the rounding.
KALVOSH_INLINE Extended DivideInRange(Extended a, Extended b) noexcept {
  const bool below = a.significand < b.significand;  // then the quotient takes one bit more
  std::uint64_t high = below ? a.significand : a.significand >> 1;
  std::uint64_t low = below ? 0 : a.significand << 63;
  // high < b.significand, so the quotient fits in 64 bits and the division cannot fault.
  __asm__("divq %2" : "+a"(low), "+d"(high) : "rm"(b.significand) : "cc");
  const std::uint64_t quotient = low, remainder = high;
  const std::uint64_t rest = b.significand - remainder;  // remainder above half when below it
  const std::uint64_t up =
      std::uint64_t{remainder > rest} | (std::uint64_t{remainder == rest} & quotient & 1);
  return WithCarry(quotient, up, a.exponent - b.exponent - int{below});
}

// x * 10 as the x87 unit rounds it.
KALVOSH_INLINE Extended TimesTen(Extended x) noexcept {
  const Uint128 product = Uint128{x.significand} * 10;  // in [2^66, 2^68)
  const int shift = 3 + int{(product >> 67) != 0};
  const auto kept = static_cast<std::uint64_t>(product >> shift);
  const auto dropped = static_cast<std::uint64_t>(product) << (64 - shift);
  return WithCarry(kept, RoundsUpNearestEven(kept, dropped), x.exponent + shift);
}

// x / 10 as the x87 unit rounds it: the significand times 2^shift / 5, with the shift that
// makes the quotient 64 bits long. Its remainder in fifths is never a tie, and it never
// carries: 2^64 - 1 would need a significand of 5 * 2^61 or more, which takes the smaller
// shift.
KALVOSH_INLINE Extended DividedByTen(Extended x) noexcept {
  const std::uint64_t fifths = x.significand / 5;
  const auto left = static_cast<std::uint32_t>(x.significand - fifths * 5);
  const int shift = 2 + int{x.significand < std::uint64_t{5} << 61};
  const std::uint32_t spread = left << shift;  // at most 32
  const std::uint64_t quotient = (fifths << shift) + spread / 5;
  return {quotient + std::uint64_t{spread % 5 >= 3}, x.exponent - 1 - shift};
}

// `if_true` or `if_false` as `condition` says, without a branch: the compiler would otherwise
// branch on a condition that goes either way at random, late in the chain of steps.
KALVOSH_INLINE Extended Select(bool condition, Extended if_true, Extended if_false) noexcept {
  auto mask = static_cast<std::uint64_t>(-std::int64_t{condition});
  __asm__("" : "+r"(mask));  // hides that the mask has two values
  const auto exponent_mask = static_cast<int>(mask);
  return {(if_true.significand & mask) | (if_false.significand & ~mask),
          (if_true.exponent & exponent_mask) | (if_false.exponent & ~exponent_mask)};
}

// ScaleToLeadingDigits for a normal magnitude of `bits` whose scaling power is in the table, or
// {0, 0} when it is not.
KALVOSH_INLINE LeadingDigits ScaleInIntegers(ExtendedBits bits) noexcept {
  const int binary_exponent = bits.BiasedExponent() - ExtendedBits::kBias;
  const int estimate = EstimateDecimalExponent(binary_exponent);
  const int scale = kLeadingDigitCount - 1 - estimate;
  if (static_cast<unsigned>(scale + kPowerTableSize - 1) > 2 * (kPowerTableSize - 1)) {
    return {0, 0};
  }
  const Extended magnitude{bits.significand, binary_exponent};
  const Extended power = kSoftPowerTable[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
  const Extended scaled =
      scale >= 0 ? MultiplyInRange(magnitude, power) : DivideInRange(magnitude, power);
  // The estimate leaves the product in [10^16, 10^19), so its exponent is 53 to 63, and its
  // whole part decides the step by ten.
  const std::uint64_t whole_part = scaled.significand >> (63 - scaled.exponent);
  const bool above = whole_part >= kTenTo18Integer;
  const bool below = whole_part < kTenTo17Integer;
  // The estimate is one too high only for some magnitudes below 2^-680, so that way is a
  // branch that goes the same way nearly always; one too low (about one value in six) is taken
  // without a branch.
  Extended in_range = Select(above, DividedByTen(scaled), scaled);
  if (below) in_range = TimesTen(scaled);
  // Now in [10^17, 10^18]: exponent 56 to 59; rounded to an integer as fistp does.
  const int shift = 63 - in_range.exponent;
  const std::uint64_t kept = in_range.significand >> shift;
  const std::uint64_t dropped = in_range.significand << (64 - shift);
  return LeadingDigitsOf(kept + RoundsUpNearestEven(kept, dropped),
                         estimate + int{above} - int{below});
}

#else
#define KALVOSH_INTEGER_SCALING 0
#endif

#if KALVOSH_X87_EXTENDED
// ShownDigitsOf a whole number from 1 to 10^18 - 1 into `shown`, in integer arithmetic.
//
// For such a number every step of ScaleToLeadingDigits is exact: its binary exponent is at most
// 59, so the estimate of its decimal exponent e is at most e and the power it scales by at most
// 10^17, which is exact; the product is a whole number below 10^19 < 2^64, which the 64-bit
// significand holds; a product of 10^18 or more is a multiple of ten, so the division by ten is
// exact as well; and there is no fraction to round. So its leading digits are the number times
// 10^(17 - e). When it has no more digits than are shown, and at most eight, nothing is rounded
// away and the shown digits are its own.
// The 18 leading digits of a whole number from 1 to 10^18 - 1 whose decimal exponent is
// `exponent`: exact, as the scaling would give them.
KALVOSH_INLINE LeadingDigits LeadingDigitsOfWhole(std::uint64_t whole, int exponent) noexcept {
  return {whole * kIntegerPowers[static_cast<std::size_t>(17 - exponent)], exponent + 1};
}

KALVOSH_INLINE void ShowWholeDigits(std::uint64_t whole, int significant_digits,
                                    ShownDigits& shown) noexcept {
  const int exponent = DecimalExponentOfWhole(whole);
  if (exponent < 8 && exponent < significant_digits) {
    const std::uint64_t values = EightDigitValues(
        static_cast<std::uint32_t>(whole * kIntegerPowers[static_cast<std::size_t>(7 - exponent)]));
    PutEightDigits(shown.digits, values);
    shown.count = DigitsBeforeTrailingZeros(values);
    shown.point = exponent + 1;
    return;
  }
  RoundLeadingDigits(LeadingDigitsOfWhole(whole, exponent), significant_digits, shown);
}

// ShownDigitsOf into `shown` for an ordinary non-zero value whose `bits` have been read: its
// magnitude takes them with the sign ignored. (Reading them again from the magnitude would send
// it through memory.)
KALVOSH_INLINE void ShowOrdinaryDigits(long double magnitude, ExtendedBits bits,
                                       int significant_digits, ShownDigits& shown) noexcept {
  if (const std::uint64_t whole = bits.WholeBelowTenTo18(); whole != 0) {
    ShowWholeDigits(whole, significant_digits, shown);
    return;
  }
#if KALVOSH_INTEGER_SCALING
  if (bits.BiasedExponent() != 0) {
    if (const LeadingDigits leading = ScaleInIntegers(bits); leading.digits != 0) {
      RoundLeadingDigits(leading, significant_digits, shown);
      return;
    }
  }
#endif
  if (ReportFpuInForce()) {
    // With the program's control word already loaded, the steps of ScaleToLeadingDigits need
    // no guard: nothing is saved or loaded, and the product is rounded by the unit itself.
    const ScaledMagnitude s =
        ScaleIntoLeadingRange<TabledPowerOfTen>(magnitude, bits.BinaryExponent());
    RoundLeadingDigits(LeadingDigitsOf(RoundAsX87Does(s.scaled), s.exponent), significant_digits,
                       shown);
  } else {
    RoundLeadingDigits(ScaleToLeadingDigits(magnitude), significant_digits, shown);
  }
}
#endif

// ShownDigitsOf into `shown`.
void ShowDigits(long double magnitude, int significant_digits, ShownDigits& shown) noexcept {
#if KALVOSH_X87_EXTENDED
  if (const ExtendedBits bits = BitsOf(magnitude); bits.Ordinary()) {
    ShowOrdinaryDigits(magnitude, bits, significant_digits, shown);
    return;
  }
  RoundLeadingDigits(ScaleToLeadingDigits(magnitude), significant_digits, shown);
#else
  RoundLeadingDigits(ScaleInSoftware(SoftExtendedOf(magnitude)), significant_digits, shown);
#endif
}

// --- Layout ----------------------------------------------------------------------------------

// The whole text of a value: a word ("0", "INF", "NAN") or shown digits, plain or in exponent
// form, after the sign column. Built in place: the digits are not copied on their way out.
struct NumberForm {
  char sign = ' ';
  std::string_view word;
  bool exponent_form = false;
  int exponent_digits = 0;  // of the exponent form's exponent
  ShownDigits shown;
};

// Whether the plain form of `shown` would need more than `significant_digits` digits before
// the point (for a whole number) or after it (otherwise).
KALVOSH_INLINE bool NeedsExponentForm(const ShownDigits& shown, int significant_digits) noexcept {
  if (shown.point >= shown.count) return shown.point > significant_digits;
  return shown.count - shown.point > significant_digits;
}

// The exponent of the exponent form: the first shown digit stands before the point.
int ExponentOf(const ShownDigits& shown) noexcept { return shown.point - 1; }

// How many decimal digits a value from 0 to 9999 takes. Every decimal exponent of a long double
// is within that: a value is taken as the 80-bit format holds it, so its magnitude is at most
// 4951.
KALVOSH_INLINE int DecimalDigitCount(int value) noexcept {
  return DecimalExponentOfWhole(static_cast<std::uint64_t>(value) | 1) + 1;
}

// Chooses the plain or the exponent form for `form.shown` with `n` significant digits.
KALVOSH_INLINE void ChooseLayout(NumberForm& form, int n) noexcept {
  form.exponent_form = NeedsExponentForm(form.shown, n);
  const int exponent = ExponentOf(form.shown);
  form.exponent_digits = DecimalDigitCount(exponent < 0 ? -exponent : exponent);
}

// The form of a value whose class the C library tells: infinities, NaNs, and on the x87 unit
// the encodings that it does not take as numbers. Telling it is an x87 step that a signalling
// NaN or a pseudo-denormal raises an exception in, so it runs with the program's control word.
//
// Without the unit's road, a value is taken as the 80-bit format holds it (value_text.h): one
// that rounds to zero there is written as 0, one beyond its range as INF.
void FormOfAnyValue(long double value, int n, NumberForm& form) noexcept {
  [[maybe_unused]] const ReportFpuScope fpu;
  if (std::isnan(value)) {
    form.word = "NAN";
    return;
  }
  if (value == 0) {
    form.word = "0";
    return;
  }
  if (std::signbit(value)) form.sign = '-';
  if (std::isinf(value)) {
    form.word = "INF";
    return;
  }
#if KALVOSH_X87_EXTENDED
  ShowDigits(std::fabs(value), n, form.shown);
#else
  const soft_x87::Extended magnitude = SoftExtendedOf(std::fabs(value));
  if (magnitude.significand == 0) {
    form.sign = ' ';
    form.word = "0";
    return;
  }
  if (soft_x87::IsInfinite(magnitude)) {
    form.word = "INF";
    return;
  }
  RoundLeadingDigits(ScaleInSoftware(magnitude), n, form.shown);
#endif
  ChooseLayout(form, n);
}

// The form of `value` into `form`, which is as NumberForm{} leaves it.
KALVOSH_INLINE void FormOf(long double value, int significant_digits, NumberForm& form) noexcept {
  const int n = std::clamp(significant_digits, 1, kMostSignificantDigits);
#if KALVOSH_X87_EXTENDED
  const ExtendedBits bits = BitsOf(value);
  if (!bits.Ordinary()) {
    FormOfAnyValue(value, n, form);
  } else if (bits.Zero()) {
    form.word = "0";
  } else {
    if (bits.Negative()) form.sign = '-';
    ShowOrdinaryDigits(std::fabs(value), bits, n, form.shown);
    ChooseLayout(form, n);
  }
#else
  FormOfAnyValue(value, n, form);
#endif
}

// The number of characters WriteText writes for `form`, sign column and trailing blank included.
KALVOSH_INLINE std::size_t TextLength(const NumberForm& form) noexcept {
  if (!form.word.empty()) return form.word.size() + 2;
  const ShownDigits& s = form.shown;
  int body = 0;
  if (form.exponent_form) {
    body = (s.count > 1 ? s.count + 1 : 1) + 2 + form.exponent_digits;
  } else if (s.point >= s.count) {
    body = s.point;  // digits, then zeros up to the point
  } else if (s.point > 0) {
    body = s.count + 1;  // digits with the point among them
  } else {
    body = 1 - s.point + s.count;  // the point, zeros, digits
  }
  return static_cast<std::size_t>(body) + 2;
}

// Copies `n` characters, from kSize to twice that, in two overlapping moves of kSize each.
template <std::size_t kSize>
void PutOverlapping(char* at, const char* from, std::size_t n) noexcept {
  char head[kSize], tail[kSize];
  std::memcpy(head, from, kSize);
  std::memcpy(tail, from + n - kSize, kSize);
  std::memcpy(at, head, kSize);
  std::memcpy(at + n - kSize, tail, kSize);
}

// Copies `count` (0 to 32) characters from `from` to `at` in at most two moves of one fixed
// size, and returns the end of the copy. Neither side is touched beyond `count`.
KALVOSH_INLINE char* PutShort(char* at, const char* from, int count) noexcept {
  const auto n = static_cast<std::size_t>(count);
  if (n >= 16) {
    PutOverlapping<16>(at, from, n);
  } else if (n >= 8) {
    PutOverlapping<8>(at, from, n);
  } else if (n >= 4) {
    PutOverlapping<4>(at, from, n);
  } else if (n > 0) {
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  return at + n;
}

// Copies `count` characters of any length (0 or more) from `from` to `at`.
KALVOSH_INLINE char* Put(char* at, const char* from, int count) noexcept {
  constexpr int kShort = 32;
  for (; count > kShort; count -= kShort, from += kShort) at = PutShort(at, from, kShort);
  return PutShort(at, from, count);
}

// Writes `count` zeros (0 or more).
KALVOSH_INLINE char* PutZeros(char* at, int count) noexcept {
  static constexpr char kZeros[] = "00000000000000000000000000000000";
  constexpr int kShort = 32;
  for (; count > kShort; count -= kShort) at = PutShort(at, kZeros, kShort);
  return PutShort(at, kZeros, count);
}

// The two characters of a pair from the table, the first in the lowest byte.
KALVOSH_INLINE std::uint32_t PairWord(std::uint32_t value) noexcept {
  const auto* pair = reinterpret_cast<const unsigned char*>(&kDigitPairs[std::size_t{2} * value]);
  return pair[0] | std::uint32_t{pair[1]} << 8;
}

// Stores the four characters of `word`, the first in its lowest byte, in memory order.
KALVOSH_INLINE void PutFourCharacters(char* at, std::uint32_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(at, &word, 4);
}

// Writes "E+" or "E-", the magnitude of `exponent` (at most 9999, `count` digits) without
// leading zeros, and the text's closing blank: 4 to 7 characters put together in one word and
// stored as its first four and its last four, since how many digits the exponent has goes
// either way at random.
KALVOSH_INLINE void PutExponentAndBlank(char* at, int exponent, int count) noexcept {
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  const std::uint32_t digits =
      (PairWord(magnitude / 100) | PairWord(magnitude % 100) << 16) >> (8 * (4 - count));
  const std::uint64_t text = std::uint64_t{'E'} |
                             (exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'}) << 8 |
                             std::uint64_t{digits} << 16 | std::uint64_t{' '} << (8 * (count + 2));
  const int length = count + 3;
  PutFourCharacters(at, static_cast<std::uint32_t>(text));
  PutFourCharacters(at + length - 4, static_cast<std::uint32_t>(text >> (8 * (length - 4))));
}

// Writes the exponent form and the closing blank.
KALVOSH_INLINE void WriteExponentFormAndBlank(const ShownDigits& s, int exponent_digits,
                                              char* at) noexcept {
  *at++ = s.digits[0];
  if (s.count > 1) {
    *at++ = '.';
    at = PutShort(at, s.digits + 1, s.count - 1);
  }
  PutExponentAndBlank(at, ExponentOf(s), exponent_digits);
}

KALVOSH_INLINE char* WritePlainForm(const ShownDigits& s, char* at) noexcept {
  if (s.point >= s.count) {
    at = Put(at, s.digits, s.count);
    return PutZeros(at, s.point - s.count);
  }
  if (s.point > 0) {
    at = Put(at, s.digits, s.point);
    *at++ = '.';
    return Put(at, s.digits + s.point, s.count - s.point);
  }
  *at++ = '.';
  at = PutZeros(at, -s.point);
  return Put(at, s.digits, s.count);
}

// Writes the TextLength(form) characters of `form` from `at`.
KALVOSH_INLINE void WriteText(const NumberForm& form, char* at) noexcept {
  *at++ = form.sign;
  if (form.exponent_form) {
    WriteExponentFormAndBlank(form.shown, form.exponent_digits, at);
    return;
  }
  if (!form.word.empty()) {
    at = PutShort(at, form.word.data(), static_cast<int>(form.word.size()));
  } else {
    at = WritePlainForm(form.shown, at);
  }
  *at = ' ';
}

#if KALVOSH_X87_EXTENDED
// The decimal digits of `whole` (below 10^6) as characters in a word, the first in the lowest
// byte as the x87 unit's processors store them, and how many there are. Numbers below 100, the
// report's truth values among them, take theirs from the table of pairs.
struct WordDigits {
  std::uint64_t characters;
  int count;
};

KALVOSH_INLINE WordDigits DigitsOfSmallWhole(std::uint64_t whole) noexcept {
  if (whole < 100) {
    const int count = 1 + int{whole >= 10};
    return {PairWord(static_cast<std::uint32_t>(whole)) >> (8 * (2 - count)), count};
  }
  const int count = DecimalExponentOfWhole(whole) + 1;
  const std::uint64_t values = EightDigitValues(static_cast<std::uint32_t>(whole));
  return {AsCharacters(values) >> (8 * (8 - count)), count};
}

// The text of 0 or of a whole number below 10^6 that shows all its digits: the sign column,
// the digits as they are and a blank, which is the plain form with nothing rounded and no
// point. It is put together in one word and stored from there, with no branch that tells 0 from
// other numbers.
KALVOSH_INLINE std::to_chars_result WriteSmallWhole(char* first, char* last, bool negative,
                                                    WordDigits digits) noexcept {
  const auto length = static_cast<std::size_t>(digits.count) + 2;  // 3 to 8
  if (last < first || static_cast<std::size_t>(last - first) < length) {
    return {last, std::errc::value_too_large};
  }
  const std::uint64_t text = (negative ? std::uint64_t{'-'} : std::uint64_t{' '}) |
                             digits.characters << 8 |
                             std::uint64_t{' '} << (8 * (digits.count + 1));
  if (length >= 4) {  // the first four bytes and the last four, which may overlap
    PutFourCharacters(first, static_cast<std::uint32_t>(text));
    PutFourCharacters(first + length - 4, static_cast<std::uint32_t>(text >> (8 * (length - 4))));
  } else {
    const auto head = static_cast<std::uint16_t>(text);
    std::memcpy(first, &head, 2);
    first[2] = static_cast<char>(text >> 16);
  }
  return {first + length, std::errc{}};
}
#endif

// --- The short road of NumberTextTo ----------------------------------------------------------
//
// Up to eight significant digits of a normal value that the integer scaling takes: the digits
// are rounded in one step without a branch, and the text is put together in two words and
// stored from there.
#if KALVOSH_INTEGER_SCALING
#define KALVOSH_SHORT_ROAD 1

// A text of at most 16 characters, the first in the lowest byte.
struct ShortText {
  Uint128 characters;
  int length;
};

// The lowest `count` (0 to 8) bytes of `word`.
KALVOSH_INLINE std::uint64_t LowBytes(std::uint64_t word, int count) noexcept {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

KALVOSH_INLINE Uint128 At(std::uint64_t word, int byte) noexcept {
  return Uint128{word} << (8 * byte);
}

// The text of `digits` (1 to 8 of them before the point's position `point`, no trailing zero,
// as characters in `characters` followed by '0's) with `n` (1 to 8) significant digits after
// the sign column `sign`, for a decimal exponent of at most 999 either way.
KALVOSH_INLINE ShortText LayOut(char sign, std::uint64_t characters, int count, int point,
                                int n) noexcept {
  const Uint128 sign_column = static_cast<unsigned char>(sign);
  // The exponent form when the plain one needs more than n digits before the point or after
  // it. Told first by the point alone, which is known well before the count of digits: a branch
  // on the count would be taken at random, and only after the digits are made.
  const bool plain_possible = (point <= n) & (point > -n);
  if (!plain_possible || count - point > n) {
    // d[.ddd]E±x[xx]
    const int exponent = point - 1;
    const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    const int exponent_digits = 1 + int{magnitude >= 10} + int{magnitude >= 100};
    const std::uint64_t three = ('0' + magnitude / 100) | PairWord(magnitude % 100) << 8;
    const std::uint64_t exponent_text =
        'E' | (exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'}) << 8 |
        (three >> (8 * (3 - exponent_digits))) << 16 |
        std::uint64_t{' '} << (8 * (2 + exponent_digits));
    const int mantissa = count > 1 ? count + 1 : 1;
    const Uint128 dotted =
        Uint128{characters & 0xFF} | Uint128{'.'} << 8 | Uint128{characters >> 8} << 16;
    const Uint128 mantissa_text = dotted & ((Uint128{1} << (8 * mantissa)) - 1);
    return {sign_column | mantissa_text << 8 | At(exponent_text, 1 + mantissa),
            mantissa + exponent_digits + 4};
  }
  if (point >= count) {  // digits and zeros up to the point
    return {sign_column | At(LowBytes(characters, point), 1) | At(' ', point + 1), point + 2};
  }
  if (point > 0) {  // digits, the point, digits
    return {sign_column | At(LowBytes(characters, point), 1) | At('.', point + 1) |
                At(LowBytes(characters >> (8 * point), count - point), point + 2) |
                At(' ', count + 2),
            count + 3};
  }
  // The point, zeros, digits: digits laid over '0's keep their own value.
  const int zeros = -point;
  const std::uint64_t zero_text = 0x3030303030303030 & ((std::uint64_t{1} << (8 * zeros)) - 1);
  return {sign_column | At('.', 1) | At(zero_text, 2) | At(LowBytes(characters, count), 2 + zeros) |
              At(' ', 2 + zeros + count),
          count + zeros + 3};
}

// Stores the `length` (3 to 16) characters of `text` at `at`, in two moves that may overlap.
KALVOSH_INLINE void PutShortText(char* at, Uint128 text, int length) noexcept {
  const auto n = static_cast<std::size_t>(length);
  if (n >= 8) {
    const auto head = static_cast<std::uint64_t>(text);
    const auto tail = static_cast<std::uint64_t>(text >> (8 * (n - 8)));
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    const auto head = static_cast<std::uint32_t>(text);
    const auto tail = static_cast<std::uint32_t>(text >> (8 * (n - 4)));
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else {
    const auto head = static_cast<std::uint16_t>(text);
    std::memcpy(at, &head, 2);
    at[2] = static_cast<char>(text >> 16);
  }
}

// NumberTextTo for an ordinary normal value of `bits` with `n` (1 to 8) significant digits,
// into `result`; false, with nothing written, when the value is beyond the short road.
KALVOSH_INLINE bool WriteOnShortRoad(char* first, char* last, ExtendedBits bits, int n,
                                     std::to_chars_result& result) noexcept {
  LeadingDigits leading{};
  if (const std::uint64_t whole = bits.WholeBelowTenTo18(); whole != 0) {
    leading = LeadingDigitsOfWhole(whole, DecimalExponentOfWhole(whole));
  } else {
    leading = ScaleInIntegers(bits);
    if (leading.digits == 0) return false;
  }
  // RoundLeadingDigits for n digits: the first dropped digit is 6 or more when adding four
  // tenths of a unit carries into the kept ones, and 5 when only adding five does.
  const int dropped = kLeadingDigitCount - n;
  const std::uint64_t tenth = kIntegerPowers[static_cast<std::size_t>(dropped - 1)];
  const std::uint64_t six_up = DivideByPowerOfTen(leading.digits + 4 * tenth, dropped);
  const std::uint64_t five_up = DivideByPowerOfTen(leading.digits + 5 * tenth, dropped);
  const std::uint64_t kept = six_up + ((five_up - six_up) & six_up & 1);
  std::uint64_t block = kept * kIntegerPowers[static_cast<std::size_t>(8 - n)];
  int point = leading.point;
  if (block == kIntegerPowers[8]) {  // carried out of the first digit
    block = kIntegerPowers[7];
    ++point;
  }
  const std::uint64_t values = EightDigitValues(static_cast<std::uint32_t>(block));
  const ShortText text = LayOut(bits.Negative() ? '-' : ' ', AsCharacters(values),
                                DigitsBeforeTrailingZeros(values), point, n);
  if (last < first || last - first < text.length) {
    result = {last, std::errc::value_too_large};
  } else {
    PutShortText(first, text.characters, text.length);
    result = {first + text.length, std::errc{}};
  }
  return true;
}
#else
#define KALVOSH_SHORT_ROAD 0
#endif

// NumberTextTo for any value, by way of its form. Kept out of line: folded into NumberTextTo,
// its registers and stack would weigh on the short roads too.
[[gnu::noinline]] std::to_chars_result WriteOnGeneralRoad(char* first, char* last,
                                                          long double value,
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
KALVOSH_INLINE std::to_chars_result WriteNumberText(char* first, char* last, long double value,
                                                    int significant_digits) noexcept {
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

// The C interface's number text: written when it fits, its length in any case.
KALVOSH_INLINE size_t WriteNumberTextOrSayLength(char* buffer, size_t size, long double value,
                                                 int significant_digits) noexcept {
  const std::to_chars_result done =
      WriteNumberText(buffer, buffer + size, value, significant_digits);
  if (done.ec == std::errc{}) [[likely]] {
    return static_cast<size_t>(done.ptr - buffer);
  }
  return number_text::NumberTextLength(value, significant_digits);
}

}  // namespace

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
