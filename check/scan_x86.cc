// x86: sixteen bytes at a time with SSSE3 byte shuffles, where the processor has them.
//
// A byte c is in the set when bit c of its 256-bit map is set. Split c into its high nibble h and
// low nibble l: the map is then a 16 x 16 bit matrix, and its column l is two bytes, one for the
// rows h = 0..7 and one for h = 8..15. Two shuffles by l fetch those bytes for sixteen bytes of
// text at once; a third shuffle by h turns h into the bit that selects its row.
#include <immintrin.h>

#include "check/scan.h"

namespace kalvosh {
namespace {

// Column l of rows 0..7 (`low`) and of rows 8..15 (`high`), one byte per l. Row h of the matrix is
// bits 16h..16h+15 of the map; each is spread over the sixteen lanes and merged in as bit h & 7.
__attribute__((target("ssse3"))) void MakeTables(const CharSet& set, __m128i& low,
                                                 __m128i& high) noexcept {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i lane_bit =
      _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  low = high = _mm_setzero_si128();
  for (int h = 0; h < 16; ++h) {
    const auto row = static_cast<short>(set.Row(h));
    const __m128i lanes = _mm_and_si128(_mm_shuffle_epi8(_mm_set1_epi16(row), spread), lane_bit);
    const __m128i in_set = _mm_cmpeq_epi8(lanes, lane_bit);
    const __m128i bit = _mm_and_si128(in_set, _mm_set1_epi8(static_cast<char>(1 << (h & 7))));
    (h < 8 ? low : high) = _mm_or_si128(h < 8 ? low : high, bit);
  }
}

__attribute__((target("ssse3"))) std::size_t ScanSsse3(const CharSet& set,
                                                       std::string_view text) noexcept {
  __m128i low_rows;
  __m128i high_rows;
  MakeTables(set, low_rows, high_rows);
  const __m128i row_bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i zero = _mm_setzero_si128();

  const char* const begin = text.data();
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    const __m128i lo = _mm_and_si128(v, nibble);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i upper = _mm_cmpgt_epi8(hi, seven);  // rows 8..15
    const __m128i column = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high_rows, lo)),
                                        _mm_andnot_si128(upper, _mm_shuffle_epi8(low_rows, lo)));
    const __m128i hit = _mm_and_si128(column, _mm_shuffle_epi8(row_bit, hi));
    const int outside = _mm_movemask_epi8(_mm_cmpeq_epi8(hit, zero));
    if (outside != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(outside)));
  }
  return i + ScanScalar(set, text.substr(i));
}

constexpr std::size_t kVectorThreshold = 32;

bool HasSsse3() noexcept {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}

}  // namespace

std::size_t Scan(const CharSet& set, std::string_view text) noexcept {
  // Short texts do not repay building the shuffle tables.
  if (text.size() < kVectorThreshold || !HasSsse3()) return ScanScalar(set, text);
  return ScanSsse3(set, text);
}

}  // namespace kalvosh
