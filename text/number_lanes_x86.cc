// TextsInVectorLanes: eight doubles' texts in the lanes of an AVX-512 vector.
#include "text/number_lanes.h"

#if KALVOSH_VECTOR_LANES
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from an undefined vector, which it takes for an
// uninitialized variable.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "text/integer_scaling.h"
#include "text/integer_steps.h"
#include "text/number_steps.h"

namespace kalvosh::number_text {
namespace {

// A significand's 52 bits after the integer bit and its binary exponent e (in [2^e, 2^(e + 1))).
struct DoubleFields {
  std::uint64_t fraction;
  int exponent;
};

// The significand high:low (high's top bit set: a value in [1, 2) times 2^127) rounded to 53
// bits, ties to even, under the binary exponent `exponent`.
constexpr DoubleFields RoundedTo53Bits(std::uint64_t high, std::uint64_t low, int exponent) {
  std::uint64_t kept = high >> 11;
  const std::uint64_t rest = high & 0x7FF;
  kept += std::uint64_t{rest > 0x400 || (rest == 0x400 && (low != 0 || kept % 2 == 1))};
  if (kept >> 53 != 0) {
    kept >>= 1;
    ++exponent;
  }
  return {kept & ((std::uint64_t{1} << 52) - 1), exponent};
}

constexpr std::uint64_t kOne = std::uint64_t{1023} << 52;  // the bits of 1.0

// The binary exponent of 10^k, floor(k * log2(10)), for |k| < kPowerTableSize.
constexpr int kLog2Of10Times2To19 = 1741647;
constexpr int BinaryExponentOfPower(int k) { return (k * kLog2Of10Times2To19) >> 19; }

// 10^k for |k| < kPowerTableSize as a double in [1, 2), its binary exponent taken out
// (BinaryExponentOfPower(k)): the table power (or its reciprocal) of kScalingFactors rounded to
// 53 bits, within 2^-52.9 of 10^k relatively.
constexpr std::uint64_t PowerSignificand(int k) {
  const ScalingFactor& factor = kScalingFactors[static_cast<std::size_t>(k + kPowerTableSize - 1)];
  return kOne | RoundedTo53Bits(factor.high, factor.low, factor.exponent).fraction;
}

// The lanes scale by 10^k = 10^(16a) * 10^b, 0 <= b < 16, for k from -320 to 319: 10^(16a)
// from five registers of PowerSignificand (a from -20 to 19), 10^b exact from two.
constexpr int kLeastSixteenth = -20;
constexpr int kSixteenths = 40;
alignas(64) constexpr std::array<std::uint64_t, kSixteenths> kSixteenthPowers = [] {
  std::array<std::uint64_t, kSixteenths> powers{};
  for (int a = 0; a < kSixteenths; ++a) {
    powers[static_cast<std::size_t>(a)] = PowerSignificand(16 * (a + kLeastSixteenth));
  }
  return powers;
}();
alignas(64) constexpr double kSmallDoublePowers[16] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

static_assert([] {
  for (int k = 1 - kPowerTableSize; k < kPowerTableSize; ++k) {
    const ScalingFactor& factor =
        kScalingFactors[static_cast<std::size_t>(k + kPowerTableSize - 1)];
    if (RoundedTo53Bits(factor.high, factor.low, factor.exponent).exponent !=
        BinaryExponentOfPower(k)) {
      return false;
    }
  }
  return true;
}());

// The products that land within this much of a whole number are left to the scalar road: the
// lane's product is within 2^-20.9 of the exact value (below 10^9, after a power rounded to 53
// bits, up to three products rounded to 53 bits and a tenth rounded to 53 bits), and the unit's
// 18 digits, divided down to n + 1, within 2^-29 of it.
constexpr double kNearWhole = 0x1p-19;

constexpr std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

#define KALVOSH_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512cd")))

// `x` in every 64-bit lane.
KALVOSH_TARGET_AVX512 inline __m512i All(std::uint64_t x) noexcept {
  return _mm512_set1_epi64(static_cast<long long>(x));
}

// The entries of kExponentEndings for the decimal exponents in the lanes of `exponent`.
KALVOSH_TARGET_AVX512 inline __m512i EndingsOf(__m512i exponent) noexcept {
  return _mm512_i64gather_epi64(_mm512_add_epi64(exponent, All(kShortRoadExponentBound)),
                                kExponentEndings.data(), 8);
}

}  // namespace

bool VectorLanesSupported() noexcept {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd");
  }();
  return supported;
}

KALVOSH_TARGET_AVX512 unsigned TextsInVectorLanes(const double* values, int n,
                                                  LaneTexts& lanes_out) noexcept {
  constexpr int kExact = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m512i one = All(1);
  const __m512i encoding = _mm512_loadu_si512(values);
  const __m512i magnitude = _mm512_and_si512(encoding, All(~std::uint64_t{0} >> 1));
  const __m512i biased = _mm512_srli_epi64(magnitude, 52);
  // Normal: biased exponent 1 to 2046.
  __mmask8 told = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(biased, one), All(0x7FE));
  const __m512i binary = _mm512_sub_epi64(biased, All(1023));
  const __m512i estimate = _mm512_srai_epi64(_mm512_mul_epi32(binary, All(19728)), 16);
  // The magnitude times 10^(n - estimate): n + 1 digits before the point, or n + 2 when the
  // decimal exponent is the one above the estimate (EstimateDecimalExponent). The product of the
  // significands and 10^b, then its exponent moved by the magnitude's and 10^(16a)'s.
  const __m512i scale = _mm512_sub_epi64(All(static_cast<std::uint64_t>(n)), estimate);
  // 10^scale as 10^(16a) * 10^b: 10^(16a) from five registers, 10^b from two.
  const __m512i sixteenths = _mm512_srai_epi64(scale, 4);
  const __m512i entry =
      _mm512_sub_epi64(sixteenths, All(static_cast<std::uint64_t>(kLeastSixteenth)));
  const auto* const table = reinterpret_cast<const __m512i*>(kSixteenthPowers.data());
  __m512i power = _mm512_permutex2var_epi64(table[0], entry, table[1]);
  power = _mm512_mask_blend_epi64(_mm512_cmpge_epu64_mask(entry, All(16)), power,
                                  _mm512_permutex2var_epi64(table[2], entry, table[3]));
  power = _mm512_mask_blend_epi64(_mm512_cmpge_epu64_mask(entry, All(32)), power,
                                  _mm512_permutexvar_epi64(entry, table[4]));
  const __m512d small =
      _mm512_permutex2var_pd(_mm512_load_pd(kSmallDoublePowers), _mm512_and_si512(scale, All(15)),
                             _mm512_load_pd(kSmallDoublePowers + 8));
  const __m512i power_exponent = _mm512_srai_epi64(
      _mm512_mul_epi32(_mm512_slli_epi64(sixteenths, 4), All(kLog2Of10Times2To19)), 19);
  const __m512i significand =
      _mm512_or_si512(_mm512_and_si512(magnitude, All((std::uint64_t{1} << 52) - 1)), All(kOne));
  const __m512d product = _mm512_mul_round_pd(
      _mm512_mul_round_pd(_mm512_castsi512_pd(significand), _mm512_castsi512_pd(power), kExact),
      small, kExact);
  const __m512i estimated_bits =
      _mm512_add_epi64(_mm512_castpd_si512(product),
                       _mm512_slli_epi64(_mm512_add_epi64(binary, power_exponent), 52));
  // n + 2 digits: a tenth of it, and the exponent above.
  const double low = static_cast<double>(kIntegerPowers[static_cast<std::size_t>(n)]);
  const __mmask8 above = _mm512_cmpge_epu64_mask(estimated_bits, All(Bits(low * 10)));
  const __m512i scaled_bits =
      _mm512_mask_mov_epi64(estimated_bits, above,
                            _mm512_castpd_si512(_mm512_mul_round_pd(
                                _mm512_castsi512_pd(estimated_bits), _mm512_set1_pd(0.1), kExact)));
  __m512i exponent = _mm512_mask_add_epi64(estimate, above, estimate, one);
  // The exponent form's ending, fetched while the digits are made; a lane whose rounding carries
  // into the exponent above is laid out by LayOut.
  const __m512i ending_entry = EndingsOf(exponent);
  told &= _mm512_cmpge_epu64_mask(scaled_bits, All(Bits(low)));
  told &= _mm512_cmplt_epu64_mask(scaled_bits, All(Bits(low * 10)));
  // Its whole part, and how far it lies from a whole number.
  const __m512d scaled = _mm512_castsi512_pd(scaled_bits);
  const __m512i whole = _mm512_cvtt_roundpd_epu64(scaled, _MM_FROUND_NO_EXC);
  const __m512i fraction = _mm512_castpd_si512(
      _mm512_sub_round_pd(scaled, _mm512_cvt_roundepu64_pd(whole, kExact), kExact));
  told &= _mm512_cmpge_epu64_mask(fraction, All(Bits(kNearWhole)));
  told &= _mm512_cmple_epu64_mask(fraction, All(Bits(1 - kNearWhole)));
  // Rounded to n digits as ShortTextOf rounds: the last of the n + 1 decides alone, a 5 raises
  // an odd digit. whole < 10^9 < 2^32, so x / 10 is (x * 0xCCCCCCCD) >> 35.
  __m512i kept = _mm512_srli_epi64(_mm512_mul_epu32(whole, All(0xCCCCCCCD)), 35);
  const __m512i dropped = _mm512_sub_epi64(whole, _mm512_mul_epu32(kept, All(10)));
  const __mmask8 up =
      _mm512_cmpgt_epu64_mask(dropped, All(5)) |
      (_mm512_cmpeq_epu64_mask(dropped, All(5)) & _mm512_test_epi64_mask(kept, one));
  kept = _mm512_mask_add_epi64(kept, up, kept, one);
  const __mmask8 carried =
      _mm512_cmpeq_epu64_mask(kept, All(kIntegerPowers[static_cast<std::size_t>(n)]));
  kept = _mm512_mask_mov_epi64(kept, carried, All(kIntegerPowers[static_cast<std::size_t>(n - 1)]));
  exponent = _mm512_mask_add_epi64(exponent, carried, exponent, one);
  // EightDigitValues in each lane: halves of four digits (x / 10^4 is (x * 0xD1B71759) >> 45
  // for x < 2^32), then pairs and digits in 32-bit lanes.
  const __m512i block =
      _mm512_mul_epu32(kept, All(kIntegerPowers[static_cast<std::size_t>(8 - n)]));
  const __m512i high = _mm512_srli_epi64(_mm512_mul_epu32(block, All(0xD1B71759)), 45);
  const __m512i low_half = _mm512_sub_epi64(block, _mm512_mul_epu32(high, All(10000)));
  __m512i lanes = _mm512_or_si512(high, _mm512_slli_epi64(low_half, 32));
  const __m512i hundreds =
      _mm512_srli_epi32(_mm512_mullo_epi32(lanes, _mm512_set1_epi32(10486)), 20);
  lanes = _mm512_or_si512(
      _mm512_slli_epi32(
          _mm512_sub_epi32(lanes, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16),
      hundreds);
  const __m512i tens =
      _mm512_and_si512(_mm512_srli_epi32(_mm512_mullo_epi32(lanes, _mm512_set1_epi32(103)), 10),
                       _mm512_set1_epi32(0x000F000F));
  lanes = _mm512_or_si512(
      _mm512_slli_epi32(_mm512_sub_epi32(lanes, _mm512_mullo_epi32(tens, _mm512_set1_epi32(10))),
                        8),
      tens);
  // DigitsBeforeTrailingZeros: 8 - (leading zero bits) / 8; every block has a first digit.
  const __m512i count = _mm512_sub_epi64(All(8), _mm512_srli_epi64(_mm512_lzcnt_epi64(lanes), 3));
  const __m512i characters = _mm512_or_si512(lanes, All(0x3030303030303030));
  const __m512i point = _mm512_add_epi64(exponent, one);
  _mm512_storeu_si512(lanes_out.characters, characters);
  _mm512_storeu_si512(lanes_out.count, count);
  _mm512_storeu_si512(lanes_out.point, point);
  // LayOut's exponent form, d[.ddd]E±x[xx] after the sign column, in two words a lane: its
  // choice of form, then the sign and the first digit, the point and the other digits shown when
  // there are others, and the ending from the table after them.
  const __m512i shown = _mm512_set1_epi64(n);
  const __mmask8 plain =
      _mm512_cmple_epi64_mask(point, shown) &
      _mm512_cmpgt_epi64_mask(point, _mm512_sub_epi64(_mm512_setzero_si512(), shown)) &
      _mm512_cmple_epi64_mask(_mm512_sub_epi64(count, point), shown);
  const __mmask8 several = _mm512_cmpgt_epu64_mask(count, one);
  const __m512i sign = _mm512_mask_blend_epi64(
      _mm512_cmplt_epi64_mask(encoding, _mm512_setzero_si512()), All(' '), All('-'));
  const __m512i others = _mm512_and_si512(
      _mm512_srli_epi64(characters, 8),
      _mm512_sub_epi64(_mm512_sllv_epi64(one, _mm512_slli_epi64(_mm512_sub_epi64(count, one), 3)),
                       one));
  const __m512i head = _mm512_or_si512(
      _mm512_or_si512(sign, _mm512_slli_epi64(_mm512_and_si512(characters, All(0xFF)), 8)),
      _mm512_maskz_mov_epi64(several, All(std::uint64_t{'.'} << 16)));
  const __m512i ending = _mm512_and_si512(ending_entry, All(0x00FFFFFFFFFFFFFF));
  // The ending's first bit: after the point and the other digits, or after the first digit.
  const __m512i at = _mm512_mask_blend_epi64(several, All(16),
                                             _mm512_slli_epi64(_mm512_add_epi64(count, All(2)), 3));
  const __m512i low_word = _mm512_or_si512(_mm512_or_si512(head, _mm512_slli_epi64(others, 24)),
                                           _mm512_sllv_epi64(ending, at));
  const __m512i high_word =
      _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi64(others, 40),
                                      _mm512_srlv_epi64(ending, _mm512_sub_epi64(All(64), at))),
                      _mm512_sllv_epi64(ending, _mm512_sub_epi64(at, All(64))));
  _mm512_storeu_si512(lanes_out.length, _mm512_add_epi64(_mm512_srli_epi64(at, 3),
                                                         _mm512_srli_epi64(ending_entry, 56)));
  _mm512_storeu_si512(
      lanes_out.texts,
      _mm512_permutex2var_epi64(low_word, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), high_word));
  _mm512_storeu_si512(
      lanes_out.texts + kVectorLanes,
      _mm512_permutex2var_epi64(low_word, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), high_word));
  return told | static_cast<unsigned>(told & ~plain & ~carried) << kVectorLanes;
}

}  // namespace kalvosh::number_text

#endif
