/*
 * Runs a caller's own work: CallerDoubles walks the values two at a time through four scalar
 * double chains, and CallerIntegers runs two chains over 128-bit SSE2 vectors, or a plain integer
 * loop when SSE2 is not available.
 */
#include "bench/goals_caller.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvosh::bench {

double CallerDoubles(const double* values) noexcept {
  double a = values[0];
  double b = values[1];
  double c = values[2];
  double d = values[3];
  // i takes 0, 2, …, 126, so the loop runs 64 times at four multiply-adds each: 256 in all.
  for (std::size_t i = 0; i + 1 < kCallerDoubles; i += 2) {
    a = a * values[i] + values[i + 1];
    b = b * values[i + 1] + values[i];
    c = c * values[i] - values[i + 1];
    d = d * values[i + 1] - values[i];
  }
  return a + b + c + d;
}

#if defined(__SSE2__)

std::uint32_t CallerIntegers(const std::uint32_t* values) noexcept {
  const auto* in = reinterpret_cast<const __m128i*>(values);
  __m128i a = _mm_loadu_si128(in);
  __m128i b = _mm_loadu_si128(in + 1);
  // 512 integers make 128 vectors, read in pairs over 64 rounds.
  for (std::size_t i = 0; i + 1 < kCallerIntegers / 4; i += 2) {
    const __m128i x = _mm_loadu_si128(in + i);
    const __m128i y = _mm_loadu_si128(in + i + 1);
    a = _mm_add_epi32(_mm_xor_si128(a, x), _mm_shuffle_epi32(y, 0x1B));
    b = _mm_sub_epi32(_mm_mul_epu32(b, x), _mm_srli_epi64(y, 7));
  }
  // Only the lowest 32-bit lane of a ^ b is returned.
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(a, b)));
}

#else

// Without SSE2, the same amount of plain integer work.
std::uint32_t CallerIntegers(const std::uint32_t* values) noexcept {
  std::uint32_t a = values[0];
  std::uint32_t b = values[1];
  // 256 rounds over the 512 values.
  for (std::size_t i = 0; i + 1 < kCallerIntegers; i += 2) {
    a = (a ^ values[i]) + values[i + 1];
    b = b * values[i] - (values[i + 1] >> 7);
  }
  return a ^ b;
}

#endif

}  // namespace kalvosh::bench
