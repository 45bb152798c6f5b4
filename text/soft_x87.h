// The x87 unit's arithmetic in integers: multiplication, division and rounding to an integer as
// the unit does them under the program's control word (kReportFpuControl: a 64-bit
// significand, to the nearest with ties to even, every exception masked), over the unit's whole
// exponent range. Results too small for a normal value are made subnormal and rounded once, as
// the unit makes them; results too large become infinite. Subnormal operands count with their
// exact value. The number texts take these steps where there is no x87 unit, so that every
// processor shows the same digits.
//
// Everything is constexpr. It takes unsigned __int128 where the compiler has it and 64-bit
// halves elsewhere (the Portable functions, which are always there for the tests).
#ifndef KALVOSH_TEXT_SOFT_X87_H_
#define KALVOSH_TEXT_SOFT_X87_H_

#include <bit>
#include <cstdint>
#include <limits>

namespace kalvosh::soft_x87 {

// A non-negative value of the 80-bit format: significand * 2^(exponent - 63). A normal value
// has the top bit of its significand (the integer bit) set and an exponent from kMinExponent to
// kMaxExponent; a subnormal one has it clear and the exponent kMinExponent; zero is kZero and
// infinity kInfinity.
struct Extended {
  std::uint64_t significand;
  int exponent;
  friend constexpr bool operator==(Extended, Extended) = default;
};

inline constexpr int kMinExponent = -16382;
inline constexpr int kMaxExponent = 16383;
inline constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
inline constexpr Extended kZero{0, kMinExponent};
inline constexpr Extended kInfinity{kIntegerBit, kMaxExponent + 1};

constexpr bool IsInfinite(Extended x) noexcept { return x.exponent > kMaxExponent; }

// A whole number from 1 to 2^64 - 1, exactly.
constexpr Extended OfInteger(std::uint64_t whole) noexcept {
  const int zeros = std::countl_zero(whole);
  return {whole << zeros, 63 - zeros};
}

// A finite value with its integer bit set: a subnormal's exponent goes below kMinExponent.
// Zero stays as it is.
constexpr Extended Normalized(Extended x) noexcept {
  if (x.significand == 0) return x;
  const int zeros = std::countl_zero(x.significand);
  return {x.significand << zeros, x.exponent - zeros};
}

// a < b for normal values.
constexpr bool Less(Extended a, Extended b) noexcept {
  return a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
}

// --- 128-bit steps ----------------------------------------------------------------------------

struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

struct QuotientAndRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// a * b from four products of 32-bit halves.
constexpr Wide MultiplyWidePortable(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t kHalf = 0xFFFFFFFF;
  const std::uint64_t low_low = (a & kHalf) * (b & kHalf);
  const std::uint64_t low_high = (a & kHalf) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & kHalf);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  const std::uint64_t middle = (low_low >> 32) + (low_high & kHalf) + (high_low & kHalf);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          (middle << 32) | (low_low & kHalf)};
}

// (high * 2^64 + low) / divisor for high < divisor, one quotient bit at a time.
constexpr QuotientAndRemainder DivideWidePortable(std::uint64_t high, std::uint64_t low,
                                                  std::uint64_t divisor) noexcept {
  for (int i = 0; i < 64; ++i) {
    const bool carry = (high >> 63) != 0;
    high = high << 1 | low >> 63;
    low <<= 1;
    if (carry || high >= divisor) {  // with the carry, the true remainder is 2^64 + high
      high -= divisor;
      low |= 1;
    }
  }
  return {low, high};
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Uint128;

constexpr Wide MultiplyWide(std::uint64_t a, std::uint64_t b) noexcept {
  const Uint128 product = Uint128{a} * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

constexpr QuotientAndRemainder DivideWide(std::uint64_t high, std::uint64_t low,
                                          std::uint64_t divisor) noexcept {
  const Uint128 dividend = Uint128{high} << 64 | low;
  return {static_cast<std::uint64_t>(dividend / divisor),
          static_cast<std::uint64_t>(dividend % divisor)};
}
#else
constexpr Wide MultiplyWide(std::uint64_t a, std::uint64_t b) noexcept {
  return MultiplyWidePortable(a, b);
}

constexpr QuotientAndRemainder DivideWide(std::uint64_t high, std::uint64_t low,
                                          std::uint64_t divisor) noexcept {
  return DivideWidePortable(high, low, divisor);
}
#endif

// --- Rounding ---------------------------------------------------------------------------------

// Whether `kept` goes up by one for what was dropped below it, given left-aligned in `dropped`:
// 2^63 is half a unit, and any bit below it stands for something nonzero further down.
constexpr bool RoundsUp(std::uint64_t kept, std::uint64_t dropped) noexcept {
  return dropped > kIntegerBit || (dropped == kIntegerBit && (kept & 1) != 0);
}

// (kept + dropped / 2^64) * 2^(exponent - 63) rounded as the unit rounds a result, for `kept`
// with its integer bit set (or, at kMinExponent, a subnormal's). Below the normal range the
// exact value is shifted to the subnormals' unit first and rounded once; a carry out of the
// largest subnormal gives the smallest normal value.
constexpr Extended Round(std::uint64_t kept, std::uint64_t dropped, int exponent) noexcept {
  if (exponent < kMinExponent) {
    const int shift = kMinExponent - exponent;
    const std::uint64_t sticky = dropped != 0 ? 1 : 0;
    if (shift > 64) {  // below half the smallest subnormal, and not zero
      dropped = 1;
      kept = 0;
    } else if (shift == 64) {
      dropped = kept | sticky;
      kept = 0;
    } else {
      dropped = kept << (64 - shift) | sticky;
      kept >>= shift;
    }
    return {kept + (RoundsUp(kept, dropped) ? 1 : 0), kMinExponent};
  }
  if (RoundsUp(kept, dropped) && ++kept == 0) {
    kept = kIntegerBit;
    ++exponent;
  }
  if (exponent > kMaxExponent) return kInfinity;
  return {kept, exponent};
}

// --- The operations ---------------------------------------------------------------------------

// a * b for finite a and b.
constexpr Extended Multiply(Extended a, Extended b) noexcept {
  if (a.significand == 0 || b.significand == 0) return kZero;
  a = Normalized(a);
  b = Normalized(b);
  const Wide product = MultiplyWide(a.significand, b.significand);  // in [2^126, 2^128)
  const bool top = (product.high >> 63) != 0;
  const std::uint64_t kept = top ? product.high : (product.high << 1 | product.low >> 63);
  const std::uint64_t dropped = top ? product.low : product.low << 1;
  return Round(kept, dropped, a.exponent + b.exponent + (top ? 1 : 0));
}

// a / b for finite a and finite non-zero b. The quotient of the significands is taken to 64
// bits; the remainder tells whether the rest is below, at or above half a unit.
constexpr Extended Divide(Extended a, Extended b) noexcept {
  if (a.significand == 0) return kZero;
  a = Normalized(a);
  b = Normalized(b);
  const bool below = a.significand < b.significand;  // then the quotient takes one bit more
  const QuotientAndRemainder q =
      below ? DivideWide(a.significand, 0, b.significand)
            : DivideWide(a.significand >> 1, a.significand << 63, b.significand);
  const std::uint64_t rest =
      b.significand - q.remainder;  // the remainder is above half if above it
  std::uint64_t dropped = 0;
  if (q.remainder != 0) {
    if (q.remainder > rest) {
      dropped = kIntegerBit | 1;
    } else if (q.remainder == rest) {
      dropped = kIntegerBit;
    } else {
      dropped = 1;
    }
  }
  return Round(q.quotient, dropped, a.exponent - b.exponent - (below ? 1 : 0));
}

// `x` (finite, below 2^63) rounded to an integer as the unit stores it with fistp under the
// program's control word: to the nearest, ties to even.
constexpr std::uint64_t RoundToInteger(Extended x) noexcept {
  const int shift = 63 - x.exponent;
  if (shift <= 0) return x.significand;
  if (shift > 64) return 0;  // below one half
  const std::uint64_t kept = shift == 64 ? 0 : x.significand >> shift;
  const std::uint64_t dropped = shift == 64 ? x.significand : x.significand << (64 - shift);
  return kept + (RoundsUp(kept, dropped) ? 1 : 0);
}

// --- Binary floating-point types ----------------------------------------------------------------

// x * 2^exponent by exact steps of powers of two, for a result in Float's normal range, or
// below it when x has no more significant bits than the result can keep.
template <typename Float, int kFloatMaxExponent = std::numeric_limits<Float>::max_exponent>
constexpr Float TimesPowerOfTwo(Float x, int exponent) noexcept {
  // powers[k] = 2^(2^k), each within Float's range.
  Float powers[16] = {2};
  int count = 1;
  while (count < 16 && (1 << count) < kFloatMaxExponent) {
    powers[count] = powers[count - 1] * powers[count - 1];
    ++count;
  }
  for (int k = count - 1; k >= 0; --k) {
    const int step = 1 << k;
    while (exponent >= step) {
      x *= powers[k];
      exponent -= step;
    }
    while (-exponent >= step) {
      x /= powers[k];
      exponent += step;
    }
  }
  return x;
}

// A finite `magnitude` > 0 of a binary floating-point type as the 80-bit format holds it:
// rounded to a 64-bit significand, ties to even, within the 80-bit exponent range. Below the
// normal range it is rounded to a multiple of the smallest subnormal, 2^-16445 (so below
// 2^-16446, and at it, it becomes zero); from (2 - 2^-64) * 2^16383 up it becomes infinite.
// The same rounding as the unit's when it takes a result.
template <typename Float, int kFloatMaxExponent = std::numeric_limits<Float>::max_exponent>
constexpr Extended ExtendedOf(Float magnitude) noexcept {
  // magnitude = fraction * 2^exponent with the fraction in [1, 2), by exact steps.
  int exponent = 0;
  Float fraction = magnitude;
  while (fraction >= 2) {
    int step = 1;
    Float power = 2;
    while (step < kFloatMaxExponent / 2 && fraction >= power * power) {
      power *= power;
      step *= 2;
    }
    fraction /= power;
    exponent += step;
  }
  while (fraction < 1) {
    int step = 1;
    Float power = 2;
    while (step < kFloatMaxExponent / 2 && fraction * power * power < 2) {
      power *= power;
      step *= 2;
    }
    fraction *= power;
    exponent -= step;
  }
  if (exponent > kMaxExponent) return kInfinity;
  const int shift = exponent < kMinExponent ? kMinExponent - exponent : 0;
  if (shift > 64) return kZero;
  // In [2^(63 - shift), 2^(64 - shift)): the integer part is kept, the rest is exact.
  const Float scaled = TimesPowerOfTwo<Float, kFloatMaxExponent>(fraction, 63 - shift);
  const auto kept = static_cast<std::uint64_t>(scaled);
  const Float rest = scaled - static_cast<Float>(kept);
  const Float half = Float{1} / 2;
  std::uint64_t dropped = 0;
  if (rest > half) {
    dropped = kIntegerBit | 1;
  } else if (rest == half) {
    dropped = kIntegerBit;
  } else if (rest > 0) {
    dropped = 1;
  }
  return Round(kept, dropped, shift > 0 ? kMinExponent : exponent);
}

// A finite non-negative value of the IEEE 754 binary128 format, given as its high and low 64
// bits, as ExtendedOf takes it: its 113-bit significand rounded to 64 bits in integers.
constexpr Extended ExtendedOfBinary128(std::uint64_t high, std::uint64_t low) noexcept {
  const auto biased = static_cast<int>((high >> 48) & 0x7FFF);
  const std::uint64_t fraction = high & 0xFFFFFFFFFFFF;  // the top 48 of the 112 fraction bits
  if (biased == 0 && fraction == 0 && low == 0) return kZero;
  // The significand, left-aligned in 128 bits: value = (kept + dropped / 2^64) * 2^(exponent
  // - 63) once a subnormal's leading zeros are shifted out.
  std::uint64_t kept = (biased != 0 ? kIntegerBit : 0) | fraction << 15 | low >> 49;
  std::uint64_t dropped = low << 15;
  int exponent = biased != 0 ? biased - 16383 : kMinExponent;
  if (kept == 0) {
    kept = dropped;
    dropped = 0;
    exponent -= 64;
  }
  if (const int zeros = std::countl_zero(kept); zeros != 0) {
    kept = kept << zeros | dropped >> (64 - zeros);
    dropped <<= zeros;
    exponent -= zeros;
  }
  return Round(kept, dropped, exponent);
}

// `x` as a Float, rounded once where Float's significand is shorter than 64 bits.
template <typename Float>
constexpr Float ToFloat(Extended x) noexcept {
  if (IsInfinite(x)) return std::numeric_limits<Float>::infinity();
  return TimesPowerOfTwo(static_cast<Float>(x.significand), x.exponent - 63);
}

}  // namespace kalvosh::soft_x87

#endif  // KALVOSH_TEXT_SOFT_X87_H_
