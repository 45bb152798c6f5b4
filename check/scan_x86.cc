// The x86 kernels. All read the set's 32-byte map as it is: byte c / 8 of the map, bit c % 8.
//
// SSSE3 and AVX2 look up 16 bytes of the map per shuffle: the map's first half for bytes below
// 0x80 and its second half for the others, indexed by bits 3..6 of c, and a third shuffle turns
// c % 8 into its bit. AVX-512 VBMI looks up all 32 bytes with one vpermb, 64 bytes of text per
// step, and loads the last bytes through a mask instead of reading past the end.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own uninitialised-value warning then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "check/scan_kernels.h"

#define KALVOSH_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KALVOSH_TARGET_AVX2 __attribute__((target("avx2")))
#define KALVOSH_TARGET_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace kalvosh {
namespace {

// Bit i % 8 at index i: the bit of c within its byte of the map, looked up by c % 16 or c % 64.
constexpr long long kBitOfIndex = 0x8040201008040201;

std::size_t FirstBit(std::uint64_t mask) noexcept {
  return static_cast<std::size_t>(__builtin_ctzll(mask));
}

struct Map128 {
  __m128i low;   // map bytes 0..15: c below 0x80
  __m128i high;  // map bytes 16..31
  __m128i bits;
};

KALVOSH_TARGET_SSSE3 Map128 LoadMap128(const CharSet& set) noexcept {
  const auto* map = reinterpret_cast<const __m128i*>(set.Bytes());
  return {_mm_load_si128(map), _mm_load_si128(map + 1), _mm_set1_epi64x(kBitOfIndex)};
}

// All ones in the lanes of `v` whose byte is not in the set.
KALVOSH_TARGET_SSSE3 inline __m128i Outside(const Map128& map, __m128i v) noexcept {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i index = _mm_and_si128(_mm_srli_epi16(v, 3), nibble);
  const __m128i upper = _mm_cmplt_epi8(v, _mm_setzero_si128());
  const __m128i byte = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(map.high, index)),
                                    _mm_andnot_si128(upper, _mm_shuffle_epi8(map.low, index)));
  const __m128i bit = _mm_shuffle_epi8(map.bits, _mm_and_si128(v, nibble));
  return _mm_cmpeq_epi8(_mm_and_si128(byte, bit), _mm_setzero_si128());
}

KALVOSH_TARGET_SSSE3 inline __m128i Load128(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALVOSH_TARGET_SSSE3 inline unsigned Mask(__m128i outside) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(outside));
}

struct Map256 {
  __m256i low;
  __m256i high;
  __m256i bits;
};

KALVOSH_TARGET_AVX2 Map256 LoadMap256(const CharSet& set) noexcept {
  const auto* map = reinterpret_cast<const __m128i*>(set.Bytes());
  return {_mm256_broadcastsi128_si256(_mm_load_si128(map)),
          _mm256_broadcastsi128_si256(_mm_load_si128(map + 1)), _mm256_set1_epi64x(kBitOfIndex)};
}

KALVOSH_TARGET_AVX2 inline __m256i Outside(const Map256& map, __m256i v) noexcept {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i index = _mm256_and_si256(_mm256_srli_epi16(v, 3), nibble);
  // The sign of each byte of v picks the map's second half.
  const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(map.low, index),
                                          _mm256_shuffle_epi8(map.high, index), v);
  const __m256i bit = _mm256_shuffle_epi8(map.bits, _mm256_and_si256(v, nibble));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), _mm256_setzero_si256());
}

KALVOSH_TARGET_AVX2 inline __m256i Load256(const char* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KALVOSH_TARGET_AVX2 inline unsigned Mask(__m256i outside) noexcept {
  return static_cast<unsigned>(_mm256_movemask_epi8(outside));
}

}  // namespace

KALVOSH_TARGET_SSSE3 std::size_t ScanSsse3(const CharSet& set, std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  if (n < 16) return ScanScalar(set, text);
  const Map128 map = LoadMap128(set);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = Outside(map, Load128(p + i));
    const __m128i b = Outside(map, Load128(p + i + 16));
    const __m128i c = Outside(map, Load128(p + i + 32));
    const __m128i d = Outside(map, Load128(p + i + 48));
    if (Mask(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      const std::uint64_t mask = Mask(a) | std::uint64_t{Mask(b)} << 16 |
                                 std::uint64_t{Mask(c)} << 32 | std::uint64_t{Mask(d)} << 48;
      return i + FirstBit(mask);
    }
  }
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = Mask(Outside(map, Load128(p + i)));
    if (mask != 0) return i + FirstBit(mask);
  }
  if (i == n) return n;
  // The last 16 bytes, of which those before i are known to be allowed.
  const unsigned mask = Mask(Outside(map, Load128(p + n - 16)));
  return mask != 0 ? n - 16 + FirstBit(mask) : n;
}

KALVOSH_TARGET_AVX2 std::size_t ScanAvx2(const CharSet& set, std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  if (n < 32) return ScanSsse3(set, text);
  const Map256 map = LoadMap256(set);
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = Outside(map, Load256(p + i));
    const __m256i b = Outside(map, Load256(p + i + 32));
    const __m256i c = Outside(map, Load256(p + i + 64));
    const __m256i d = Outside(map, Load256(p + i + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t ab = Mask(a) | std::uint64_t{Mask(b)} << 32;
      if (ab != 0) return i + FirstBit(ab);
      return i + 64 + FirstBit(Mask(c) | std::uint64_t{Mask(d)} << 32);
    }
  }
  for (; i + 32 <= n; i += 32) {
    const unsigned mask = Mask(Outside(map, Load256(p + i)));
    if (mask != 0) return i + FirstBit(mask);
  }
  if (i == n) return n;
  const unsigned mask = Mask(Outside(map, Load256(p + n - 32)));
  return mask != 0 ? n - 32 + FirstBit(mask) : n;
}

#if defined(__x86_64__)

namespace {

// The lanes of `v` whose byte is not in the set whose map is `map` (32 bytes, twice over).
// vpermb reads 6 index bits, so bit 5 of c >> 3, which the 16-bit shift fills from the
// neighbouring byte, picks between two equal copies.
KALVOSH_TARGET_AVX512VBMI inline __mmask64 Outside(__m512i map, __m512i bits, __m512i v) noexcept {
  const __m512i byte = _mm512_permutexvar_epi8(_mm512_srli_epi16(v, 3), map);
  const __m512i bit = _mm512_permutexvar_epi8(v, bits);
  return _mm512_testn_epi8_mask(byte, bit);
}

KALVOSH_TARGET_AVX512VBMI inline __m512i Load512(const char* p) noexcept {
  return _mm512_loadu_si512(p);
}

// Texts of up to 32 bytes, in 256-bit registers: vpermb reads 5 index bits there, the whole of
// c >> 3.
KALVOSH_TARGET_AVX512VBMI std::size_t ScanShort(__m256i map, std::string_view text) noexcept {
  const auto n = static_cast<unsigned>(text.size());
  const __mmask32 live = n == 32 ? ~0u : (1u << n) - 1;
  const __m256i v = _mm256_maskz_loadu_epi8(live, text.data());
  const __m256i byte = _mm256_permutexvar_epi8(_mm256_srli_epi16(v, 3), map);
  const __m256i bit = _mm256_permutexvar_epi8(v, _mm256_set1_epi64x(kBitOfIndex));
  const __mmask32 outside = _mm256_mask_testn_epi8_mask(live, byte, bit);
  return outside != 0 ? FirstBit(outside) : n;
}

}  // namespace

KALVOSH_TARGET_AVX512VBMI std::size_t ScanAvx512Vbmi(const CharSet& set,
                                                     std::string_view text) noexcept {
  const __m256i map256 = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.Bytes()));
  const std::size_t n = text.size();
  if (n <= 32) return ScanShort(map256, text);
  const char* const p = text.data();
  const __m512i map = _mm512_broadcast_i64x4(map256);
  const __m512i bits = _mm512_set1_epi64(kBitOfIndex);
  std::size_t i = 0;
  for (; i + 256 <= n; i += 256) {
    const __mmask64 a = Outside(map, bits, Load512(p + i));
    const __mmask64 b = Outside(map, bits, Load512(p + i + 64));
    const __mmask64 c = Outside(map, bits, Load512(p + i + 128));
    const __mmask64 d = Outside(map, bits, Load512(p + i + 192));
    if ((a | b | c | d) != 0) {
      if (a != 0) return i + FirstBit(a);
      if (b != 0) return i + 64 + FirstBit(b);
      if (c != 0) return i + 128 + FirstBit(c);
      return i + 192 + FirstBit(d);
    }
  }
  for (; i + 64 <= n; i += 64) {
    const __mmask64 outside = Outside(map, bits, Load512(p + i));
    if (outside != 0) return i + FirstBit(outside);
  }
  if (i == n) return n;
  // The last bytes through a mask: the lanes past the end are neither read nor counted.
  const __mmask64 live = (std::uint64_t{1} << (n - i)) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(live, p + i);
  const __mmask64 outside =
      _mm512_mask_testn_epi8_mask(live, _mm512_permutexvar_epi8(_mm512_srli_epi16(v, 3), map),
                                  _mm512_permutexvar_epi8(v, bits));
  return outside != 0 ? i + FirstBit(outside) : n;
}

#endif  // __x86_64__

}  // namespace kalvosh
