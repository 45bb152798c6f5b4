// The x86 kernels. All start from the set's 32-byte map: byte c / 8 of the map, bit c % 8.
//
// SSSE3 and AVX2 look up 16 bytes of the map per shuffle (the map's first half for bytes below
// 0x80, its second half for the others) indexed by bits 3..6 of c, and a second shuffle turns
// c % 8 into its bit. AVX-512 VBMI looks up all 32 bytes with one vpermb; for a long text it
// first takes the fastest form that the set fits (a run of bytes by its ends, a set of at most
// one member per residue modulo 64 by a single vpermb and a comparison, a set without high
// members by its verdict in a 128-byte table with one vpermt2b).
// It loads the first and last bytes of a text through masks instead of reading outside it. One
// call of the check with up to four extra characters first looks at the subject's first 64
// bytes without building a map at all: the digit set's table of one member per residue is a
// constant, and the extra characters are compared with every byte at once; more extra
// characters are put into the map in vector registers.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its own uninitialised-value warning then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "check/scan_kernels.h"

#define KALVOSH_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KALVOSH_TARGET_AVX2 __attribute__((target("avx2")))
#define KALVOSH_TARGET_AVX512VBMI \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2")))

namespace kalvosh {
namespace {

// Bit i % 8 at index i: the bit of c within its byte of the map, looked up by c % 16 or c % 64.
constexpr auto kBitOfIndex = static_cast<long long>(0x8040201008040201);

// How far ahead of the scan long texts are fetched into the cache. Prefetches never fault, so
// they may point past the end of the text.
constexpr std::size_t kPrefetchAhead = 2048;

std::size_t FirstBit(std::uint64_t mask) noexcept {
  return static_cast<std::size_t>(__builtin_ctzll(mask));
}

// Whether any byte from 0x80 up is a member. The check's sets rarely have one; without, the
// map's second half is not looked up (see Inside).
bool HasHighMembers(const CharSet& set) noexcept { return (set.Word(2) | set.Word(3)) != 0; }

struct Map128 {
  __m128i low;   // map bytes 0..15: c below 0x80
  __m128i high;  // map bytes 16..31
  __m128i bits;
};

// The map is read a word at a time: a set just built (the check builds one per call) was stored
// a word at a time, and a wider load of it would wait until those stores had drained.
KALVOSH_TARGET_SSSE3 inline __m128i Words128(const CharSet& set, int first) noexcept {
  return _mm_set_epi64x(static_cast<long long>(set.Word(first + 1)),
                        static_cast<long long>(set.Word(first)));
}

KALVOSH_TARGET_SSSE3 Map128 LoadMap128(const CharSet& set) noexcept {
  return {Words128(set, 0), Words128(set, 2), _mm_set1_epi64x(kBitOfIndex)};
}

// Nonzero in the lanes of `v` whose byte is in the set. Without high members, a byte from 0x80
// up needs no test of its own: pshufb gives 0 for an index with its top bit set, so its bit is
// looked up as 0 and the byte is refused.
template <bool kHighMembers>
KALVOSH_TARGET_SSSE3 inline __m128i Inside(const Map128& map, __m128i v) noexcept {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i index = _mm_and_si128(_mm_srli_epi16(v, 3), nibble);
  if constexpr (kHighMembers) {
    const __m128i upper = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i byte = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(map.high, index)),
                                      _mm_andnot_si128(upper, _mm_shuffle_epi8(map.low, index)));
    return _mm_and_si128(byte, _mm_shuffle_epi8(map.bits, _mm_and_si128(v, nibble)));
  } else {
    return _mm_and_si128(_mm_shuffle_epi8(map.low, index), _mm_shuffle_epi8(map.bits, v));
  }
}

KALVOSH_TARGET_SSSE3 inline __m128i Load128(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A bit for each lane of `inside` that is zero: each refused byte.
KALVOSH_TARGET_SSSE3 inline unsigned Refused(__m128i inside) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(inside, _mm_setzero_si128())));
}

struct Map256 {
  __m256i low;
  __m256i high;
  __m256i bits;
};

KALVOSH_TARGET_AVX2 Map256 LoadMap256(const CharSet& set) noexcept {
  return {_mm256_broadcastsi128_si256(Words128(set, 0)),
          _mm256_broadcastsi128_si256(Words128(set, 2)), _mm256_set1_epi64x(kBitOfIndex)};
}

template <bool kHighMembers>
KALVOSH_TARGET_AVX2 inline __m256i Inside(const Map256& map, __m256i v) noexcept {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i index = _mm256_and_si256(_mm256_srli_epi16(v, 3), nibble);
  if constexpr (kHighMembers) {
    // The sign of each byte of v picks the map's second half.
    const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(map.low, index),
                                            _mm256_shuffle_epi8(map.high, index), v);
    return _mm256_and_si256(byte, _mm256_shuffle_epi8(map.bits, _mm256_and_si256(v, nibble)));
  } else {
    return _mm256_and_si256(_mm256_shuffle_epi8(map.low, index), _mm256_shuffle_epi8(map.bits, v));
  }
}

KALVOSH_TARGET_AVX2 inline __m256i Load256(const char* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KALVOSH_TARGET_AVX2 inline unsigned Refused(__m256i inside) noexcept {
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(inside, _mm256_setzero_si256())));
}

// Blocks of four vectors: a zero lane in any of them shows in their lane-wise minimum.
template <bool kHighMembers>
KALVOSH_TARGET_SSSE3 std::size_t ScanSsse3With(const CharSet& set, std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  const Map128 map = LoadMap128(set);
  // One vector as it lies, then whole vectors from the next 16-byte boundary on, so that no
  // load straddles two cache lines; the bytes in between are checked twice.
  const unsigned first = Refused(Inside<kHighMembers>(map, Load128(p)));
  if (first != 0) return FirstBit(first);
  std::size_t i = 16 - (reinterpret_cast<std::uintptr_t>(p) & 15);
  for (; i + 64 <= n; i += 64) {
    const __m128i a = Inside<kHighMembers>(map, Load128(p + i));
    const __m128i b = Inside<kHighMembers>(map, Load128(p + i + 16));
    const __m128i c = Inside<kHighMembers>(map, Load128(p + i + 32));
    const __m128i d = Inside<kHighMembers>(map, Load128(p + i + 48));
    if (Refused(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d))) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const unsigned refused = Refused(Inside<kHighMembers>(map, Load128(p + i)));
    if (refused != 0) return i + FirstBit(refused);
  }
  if (i == n) return n;
  // The last 16 bytes, of which those before i are known to be allowed.
  const unsigned refused = Refused(Inside<kHighMembers>(map, Load128(p + n - 16)));
  return refused != 0 ? n - 16 + FirstBit(refused) : n;
}

template <bool kHighMembers>
KALVOSH_TARGET_AVX2 std::size_t ScanAvx2With(const CharSet& set, std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  const Map256 map = LoadMap256(set);
  // One vector as it lies, then whole vectors from the next 32-byte boundary on, so that no
  // load straddles two cache lines; the bytes in between are checked twice.
  const unsigned first = Refused(Inside<kHighMembers>(map, Load256(p)));
  if (first != 0) return FirstBit(first);
  std::size_t i = 32 - (reinterpret_cast<std::uintptr_t>(p) & 31);
  for (; i + 128 <= n; i += 128) {
    _mm_prefetch(p + i + kPrefetchAhead, _MM_HINT_T0);
    _mm_prefetch(p + i + kPrefetchAhead + 64, _MM_HINT_T0);
    const __m256i a = Inside<kHighMembers>(map, Load256(p + i));
    const __m256i b = Inside<kHighMembers>(map, Load256(p + i + 32));
    const __m256i c = Inside<kHighMembers>(map, Load256(p + i + 64));
    const __m256i d = Inside<kHighMembers>(map, Load256(p + i + 96));
    if (Refused(_mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d))) != 0) break;
  }
  for (; i + 32 <= n; i += 32) {
    const unsigned refused = Refused(Inside<kHighMembers>(map, Load256(p + i)));
    if (refused != 0) return i + FirstBit(refused);
  }
  if (i == n) return n;
  const unsigned refused = Refused(Inside<kHighMembers>(map, Load256(p + n - 32)));
  return refused != 0 ? n - 32 + FirstBit(refused) : n;
}

}  // namespace

KALVOSH_TARGET_SSSE3 std::size_t ScanSsse3(const CharSet& set, std::string_view text) noexcept {
  if (text.size() < 16) return ScanScalar(set, text);
  return HasHighMembers(set) ? ScanSsse3With<true>(set, text) : ScanSsse3With<false>(set, text);
}

// A set that is one run of bytes below 0x80 (see ByteRun below): c - first is above `width` in
// the refused lanes, and the largest difference of a block says whether it holds one.
KALVOSH_TARGET_AVX2 inline __m256i RunOffset(__m256i v, __m256i start) noexcept {
  return _mm256_sub_epi8(v, start);
}

// A bit for each lane whose difference is `above` or more: each refused byte.
KALVOSH_TARGET_AVX2 inline unsigned RunRefused(__m256i d, __m256i above) noexcept {
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(d, above), d)));
}

KALVOSH_TARGET_AVX2 std::size_t ScanAvx2Run(unsigned first, unsigned width,
                                            std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  const __m256i start = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i above = _mm256_set1_epi8(static_cast<char>(width + 1));
  const unsigned head = RunRefused(RunOffset(Load256(p), start), above);
  if (head != 0) return FirstBit(head);
  std::size_t i = 32 - (reinterpret_cast<std::uintptr_t>(p) & 31);
  for (; i + 128 <= n; i += 128) {
    const __m256i a =
        _mm256_max_epu8(RunOffset(Load256(p + i), start), RunOffset(Load256(p + i + 32), start));
    const __m256i b = _mm256_max_epu8(RunOffset(Load256(p + i + 64), start),
                                      RunOffset(Load256(p + i + 96), start));
    if (RunRefused(_mm256_max_epu8(a, b), above) != 0) break;
  }
  for (; i + 32 <= n; i += 32) {
    const unsigned found = RunRefused(RunOffset(Load256(p + i), start), above);
    if (found != 0) return i + FirstBit(found);
  }
  if (i == n) return n;
  const unsigned found = RunRefused(RunOffset(Load256(p + n - 32), start), above);
  return found != 0 ? n - 32 + FirstBit(found) : n;
}

// The kernels that use 256- and 512-bit registers clear their upper halves (vzeroupper) before
// they return, for the caller's SSE and scalar floating-point code, which would otherwise run
// slower after the call. The compiler adds that by itself only when it optimises, and not in
// every function even then, so it is written out at each return.
KALVOSH_TARGET_AVX2 std::size_t ScanAvx2(const CharSet& set, std::string_view text) noexcept {
  if (text.size() < 32) return ScanSsse3(set, text);
  unsigned first = 0, width = 0;
  std::size_t index = 0;
  if (HasHighMembers(set)) {
    index = ScanAvx2With<true>(set, text);
  } else if (OneRun(set.Word(0), set.Word(1), first, width)) {
    index = ScanAvx2Run(first, width, text);
  } else {
    index = ScanAvx2With<false>(set, text);
  }
  _mm256_zeroupper();
  return index;
}

#if defined(__x86_64__)

namespace {

KALVOSH_TARGET_AVX512VBMI inline __m512i Load512(const char* p) noexcept {
  return _mm512_loadu_si512(p);
}

// A loaded vector kept in its register: left to itself the compiler loads it a second time as
// the memory operand of the lookup's last step, one more load per 64 bytes.
KALVOSH_TARGET_AVX512VBMI inline __m512i InRegister(__m512i v) noexcept {
  __asm__("" : "+v"(v));
  return v;
}

// Ways to look bytes up, 64 at a time. Each adds up refusals one vector at a time, Add(v, acc)
// adding to `acc` those of `v` and Mask(acc) having a bit for each lane that holds one, and has
// Pinned(), the lookup with its vectors held in registers, for a loop over blocks: left to
// itself, the compiler takes some of them as memory operands, which costs a load each in every
// block. The steps that every lookup shares are below the lookups: RefusedLanes(lookup, v), a bit
// for each lane of `v` whose byte is refused; Block(lookup, p), whether any byte of the block of
// 512 from p on is; BlockPair(lookup, p), whether any of the two blocks from p on is.
//
// A block is looked at in two chains (Chained), so that the accumulating steps of one wait for
// no other, joined by the lookup's Combine (an OR unless it has its own). A lookup that uses each
// vector once (kPinned false) takes it as the memory operand of that step: one instruction where
// a load and a step would be two. A lookup's Start(v), where it has one, is Add(v, nothing added)
// in fewer steps; its Refused(v), where it has one, is RefusedLanes in fewer steps.
template <bool kPinned, int kVectors, class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline bool Chained(
    const Lookup& lookup, const char* p) noexcept {
  __m512i a = _mm512_setzero_si512();
  __m512i b = a;
  int k = 0;
  if constexpr (requires(__m512i v) { lookup.Start(v); }) {
    a = lookup.Start(Load512(p));
    b = lookup.Start(Load512(p + 64));
    k = 2;
  }
#pragma GCC unroll 16
  for (; k < kVectors; k += 2) {
    const __m512i x = Load512(p + std::ptrdiff_t{64} * k);
    const __m512i y = Load512(p + std::ptrdiff_t{64} * k + 64);
    a = lookup.Add(kPinned ? InRegister(x) : x, a);
    b = lookup.Add(kPinned ? InRegister(y) : y, b);
  }
  if constexpr (requires { Lookup::Combine(a, b); }) {
    return lookup.Mask(Lookup::Combine(a, b)) != 0;
  } else {
    return lookup.Mask(_mm512_or_si512(a, b)) != 0;
  }
}

// Any set: vpermb fetches byte c >> 3 of the map (32 bytes, twice over: vpermb reads 6 index
// bits, and bit 5 of c >> 3, which the 16-bit shift fills from the neighbouring byte, picks
// between two equal copies), a second vpermb the bit c % 8, and a nonzero byte marks a refusal.
struct AnyMap {
  __m512i map;
  __m512i bits;

  KALVOSH_TARGET_AVX512VBMI __m512i Add(__m512i v, __m512i acc) const noexcept {
    const __m512i byte = _mm512_permutexvar_epi8(_mm512_srli_epi16(v, 3), map);
    const __m512i bit = _mm512_permutexvar_epi8(v, bits);
    return _mm512_ternarylogic_epi64(acc, byte, bit, 0xF2);  // acc | (bit & ~byte)
  }
  KALVOSH_TARGET_AVX512VBMI static std::uint64_t Mask(__m512i acc) noexcept {
    return _mm512_test_epi8_mask(acc, acc);
  }
  static constexpr bool kPinned = true;

  KALVOSH_TARGET_AVX512VBMI AnyMap Pinned() const noexcept {
    return {InRegister(map), InRegister(bits)};
  }
};

// A set with no member from 0x80 up: one vpermt2b looks c up in a table of 128 bytes, 0x80
// where c is refused; vpermt2b reads 7 index bits, so a byte from 0x80 up lands on the same
// table, and its own top bit marks it refused. The top bit of each byte is the answer.
struct AsciiTable {
  __m512i low;   // bytes 0..63
  __m512i high;  // bytes 64..127

  KALVOSH_TARGET_AVX512VBMI __m512i Add(__m512i v, __m512i acc) const noexcept {
    const __m512i refused = _mm512_permutex2var_epi8(low, v, high);
    return _mm512_ternarylogic_epi64(acc, refused, v, 0xFE);  // acc | refused | v
  }
  KALVOSH_TARGET_AVX512VBMI static std::uint64_t Mask(__m512i acc) noexcept {
    return _mm512_movepi8_mask(acc);
  }
  static constexpr bool kPinned = true;

  KALVOSH_TARGET_AVX512VBMI AsciiTable Pinned() const noexcept {
    return {InRegister(low), InRegister(high)};
  }
};

// A set with at most one member among the bytes of each residue modulo 64, as the digit sets
// are (and the run from 0x2E to 0x3A, and many small sets): one single-source vpermb, which
// reads the low 6 bits of c, fetches from a table of 64 bytes the member of c's residue, and c
// is a member exactly when it equals that; c ^ member is nonzero in the refused lanes. A residue
// without a member holds a byte of another residue, which no byte of its own equals.
struct MemberTable {
  __m512i members;

  KALVOSH_TARGET_AVX512VBMI __m512i Add(__m512i v, __m512i acc) const noexcept {
    const __m512i member = _mm512_permutexvar_epi8(v, members);
    return _mm512_ternarylogic_epi64(acc, v, member, 0xF6);  // acc | (v ^ member)
  }
  KALVOSH_TARGET_AVX512VBMI static std::uint64_t Mask(__m512i acc) noexcept {
    return _mm512_test_epi8_mask(acc, acc);
  }
  KALVOSH_TARGET_AVX512VBMI std::uint64_t Refused(__m512i v) const noexcept {
    return _mm512_cmpneq_epi8_mask(v, _mm512_permutexvar_epi8(v, members));
  }
  static constexpr bool kPinned = true;

  KALVOSH_TARGET_AVX512VBMI MemberTable Pinned() const noexcept { return {InRegister(members)}; }
};

// Whether each residue modulo 64 has at most one member in the set of the four words (word w
// holds the bytes 64w to 64w + 63, bit r the byte of residue r): no bit is set in two words.
inline bool OneMemberPerResidue(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2,
                                std::uint64_t w3) noexcept {
  return ((w0 & (w1 | w2 | w3)) | (w1 & (w2 | w3)) | (w2 & w3)) == 0;
}

// 0, 1, ..., 63: each residue.
alignas(64) constexpr auto kResidues = [] {
  struct {
    unsigned char of[64];
  } table{};
  for (int r = 0; r < 64; ++r) table.of[r] = static_cast<unsigned char>(r);
  return table;
}();

// The table of MemberTable for the set of the four words, which OneMemberPerResidue accepts:
// lane r holds r + 64w for the word w that has bit r, else r ^ 1.
KALVOSH_TARGET_AVX512VBMI inline MemberTable MemberTableOf(std::uint64_t w0, std::uint64_t w1,
                                                           std::uint64_t w2,
                                                           std::uint64_t w3) noexcept {
  const __m512i residue = _mm512_load_si512(kResidues.of);
  __m512i members = _mm512_xor_si512(residue, _mm512_set1_epi8(1));
  members = _mm512_mask_mov_epi8(members, w0, residue);
  members = _mm512_mask_mov_epi8(members, w1, _mm512_or_si512(residue, _mm512_set1_epi8(0x40)));
  if ((w2 | w3) != 0) {
    members =
        _mm512_mask_mov_epi8(members, w2, _mm512_or_si512(residue, _mm512_set1_epi8(char(0x80))));
    members =
        _mm512_mask_mov_epi8(members, w3, _mm512_or_si512(residue, _mm512_set1_epi8(char(0xC0))));
  }
  return {members};
}

// A set that is one run of bytes below 0x80, first to first + width, as many are (the decimal
// digits; with full stop, slash and colon they are the run from 0x2E to 0x3A): c - first, in
// bytes, is at most `width` exactly for its members, bytes from 0x80 up included, and the
// largest such difference over many vectors says whether any of them holds a refused byte. Two
// instructions per vector, the first reading the text from memory, where a table takes a load,
// a permute and a merge. (A lane-wise AND and maximum over the bytes themselves, for a run
// whose members all have its first byte's bits, takes fewer steps but a load of its own per
// vector, and was measured slower.)
struct ByteRun {
  __m512i minus_first;  // -first in each byte: c + -first, an addition, can take c from memory
  __m512i width;

  KALVOSH_TARGET_AVX512VBMI __m512i Start(__m512i v) const noexcept {
    return _mm512_add_epi8(minus_first, v);
  }
  KALVOSH_TARGET_AVX512VBMI __m512i Add(__m512i v, __m512i acc) const noexcept {
    return _mm512_max_epu8(acc, Start(v));
  }
  KALVOSH_TARGET_AVX512VBMI std::uint64_t Mask(__m512i acc) const noexcept {
    return _mm512_cmpgt_epu8_mask(acc, width);
  }
  KALVOSH_TARGET_AVX512VBMI static __m512i Combine(__m512i a, __m512i b) noexcept {
    return _mm512_max_epu8(a, b);
  }
  static constexpr bool kPinned = false;

  KALVOSH_TARGET_AVX512VBMI ByteRun Pinned() const noexcept {
    return {InRegister(minus_first), InRegister(width)};
  }
};

// The steps that every lookup shares (see above).
template <class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline std::uint64_t RefusedLanes(
    const Lookup& lookup, __m512i v) noexcept {
  if constexpr (requires { lookup.Refused(v); }) {
    return lookup.Refused(v);
  } else {
    return lookup.Mask(lookup.Add(v, _mm512_setzero_si512()));
  }
}

template <class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline bool Block(const Lookup& lookup,
                                                                           const char* p) noexcept {
  return Chained<Lookup::kPinned, 8>(lookup, p);
}

template <class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline bool BlockPair(
    const Lookup& lookup, const char* p) noexcept {
  return Chained<Lookup::kPinned, 16>(lookup, p);
}

// The lanes below `count` (at most 64).
inline std::uint64_t Lanes(std::size_t count) noexcept {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Texts of up to 32 bytes, in 256-bit registers: vpermb reads 5 index bits there, the whole of
// c >> 3. The bytes past the end are masked off the load, so they are never read.
KALVOSH_TARGET_AVX512VBMI std::size_t ScanShort(__m256i map, std::string_view text) noexcept {
  const auto live = static_cast<__mmask32>(Lanes(text.size()));
  const __m256i v = _mm256_maskz_loadu_epi8(live, text.data());
  const __m256i byte = _mm256_permutexvar_epi8(_mm256_srli_epi16(v, 3), map);
  const __m256i bit = _mm256_permutexvar_epi8(v, _mm256_set1_epi64x(kBitOfIndex));
  const __mmask32 refused = _mm256_mask_testn_epi8_mask(live, byte, bit);
  return refused != 0 ? FirstBit(refused) : text.size();
}

// Texts from this long on go through their cache lines in aligned blocks of 512 bytes. They are
// not fetched ahead with prefetch instructions: the processor's own prefetchers keep up with
// the blocks, and the prefetches, 16 per 1024 bytes, cost more than they gained (16 MiB
// against memory a tenth slower, 64 KiB in the second-level cache a fifth).
constexpr std::size_t kBlocksFrom = 512;

// Aligned blocks of 512 bytes from `i` on, while they fit: the index of the first block with a
// refused byte, or of the bytes after the last block.
template <class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((noinline)) std::size_t ScanBlocks(const Lookup& lookup,
                                                                           const char* p,
                                                                           std::size_t i,
                                                                           std::size_t n) noexcept {
  const Lookup pinned = lookup.Pinned();
  // Two blocks at a time while they fit, one test for both: in the first-level cache a tenth
  // faster than single blocks, where a block's test and branch weigh beside its eight steps.
  for (; i + 1024 <= n; i += 1024) {
    if (BlockPair(pinned, p + i)) break;  // found again below
  }
  for (; i + 512 <= n; i += 512) {
    if (Block(pinned, p + i)) break;  // found again by the caller
  }
  return i;
}

// Texts longer than 32 bytes: 64 bytes at a time and the rest through a mask; a long text first
// in aligned blocks (ScanBlocks). The first `checked` bytes (0 or 64) are known to be allowed.
// Inlined where it is used, so that the lookup's tables stay in registers; the blocks of long
// texts are a call of their own.
template <class Lookup>
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline std::size_t ScanLong(
    const Lookup& lookup, std::string_view text, std::size_t checked = 0) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = checked;
  if (n >= kBlocksFrom) {
    // The first 64 bytes as they lie, before anything else: a text refused early (most bad
    // input is) is answered there. The blocks then start at the first 64-byte boundary, so that
    // their loads do not straddle two cache lines; the bytes before it are looked at twice (a
    // whole vector of them when the text is aligned, so that its blocks stay whole).
    if (checked == 0) {
      const std::uint64_t refused = RefusedLanes(lookup, Load512(p));
      if (refused != 0) return FirstBit(refused);
    }
    i = -reinterpret_cast<std::uintptr_t>(p) & 63;
    i = ScanBlocks(lookup, p, i, n);
  }
  for (; i + 64 <= n; i += 64) {
    const std::uint64_t refused = RefusedLanes(lookup, Load512(p + i));
    if (refused != 0) return i + FirstBit(refused);
  }
  if (i == n) return n;
  const std::uint64_t live = Lanes(n - i);
  const std::uint64_t refused = RefusedLanes(lookup, _mm512_maskz_loadu_epi8(live, p + i)) & live;
  return refused != 0 ? i + FirstBit(refused) : n;
}

// The table of AsciiTable from the set's first two words (bytes 0 to 127), which `allowed_low`
// and `allowed_high` are.
KALVOSH_TARGET_AVX512VBMI inline AsciiTable AsciiTableOf(std::uint64_t allowed_low,
                                                         std::uint64_t allowed_high) noexcept {
  const __m512i refused = _mm512_set1_epi8(static_cast<char>(0x80));
  return {_mm512_maskz_mov_epi8(~allowed_low, refused),
          _mm512_maskz_mov_epi8(~allowed_high, refused)};
}

// Texts longer than 32 bytes against the set of the four words, through the fastest lookup that
// fits it: a run, a table of one member per residue, a table of the bytes below 0x80, the map.
KALVOSH_TARGET_AVX512VBMI inline std::size_t ScanWords(std::uint64_t w0, std::uint64_t w1,
                                                       std::uint64_t w2, std::uint64_t w3,
                                                       std::string_view text,
                                                       std::size_t checked) noexcept {
  const bool ascii = (w2 | w3) == 0;
  unsigned first = 0, width = 0;
  const bool one_run = ascii && OneRun(w0, w1, first, width);
  // A run of up to 64 bytes would fit the table too, but its addition, which takes the text from
  // memory, and maximum are faster than the load, permute and merge.
  if (one_run) {
    return ScanLong(ByteRun{_mm512_set1_epi8(static_cast<char>(-first)),
                            _mm512_set1_epi8(static_cast<char>(width))},
                    text, checked);
  }
  if (OneMemberPerResidue(w0, w1, w2, w3))
    return ScanLong(MemberTableOf(w0, w1, w2, w3), text, checked);
  if (ascii) return ScanLong(AsciiTableOf(w0, w1), text, checked);
  const __m256i map = _mm256_setr_epi64x(static_cast<long long>(w0), static_cast<long long>(w1),
                                         static_cast<long long>(w2), static_cast<long long>(w3));
  return ScanLong(AnyMap{_mm512_broadcast_i64x4(map), _mm512_set1_epi64(kBitOfIndex)}, text,
                  checked);
}

// Any text against the set's map. Beyond 32 bytes the first 64 are looked up in the map as it
// is, before the set's form is examined: a text refused early (most bad input is) is answered
// without that work. Up to kMediumLength bytes the rest is looked up in the map too, as a table
// or a run would not repay its making.
constexpr std::size_t kMediumLength = 256;

KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline std::size_t ScanMapInRegisters(
    __m256i map, std::string_view text) noexcept {
  const std::size_t n = text.size();
  if (n <= 32) return ScanShort(map, text);
  const AnyMap any{_mm512_broadcast_i64x4(map), _mm512_set1_epi64(kBitOfIndex)};
  const std::uint64_t live = Lanes(n);
  const std::uint64_t head = RefusedLanes(any, _mm512_maskz_loadu_epi8(live, text.data())) & live;
  if (head != 0) return FirstBit(head);
  if (n <= 64) return n;
  if (n <= kMediumLength) return ScanLong(any, text, 64);
  const __m128i low = _mm256_castsi256_si128(map);
  const __m128i high = _mm256_extracti128_si256(map, 1);
  return ScanWords(static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
                   static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
                   static_cast<std::uint64_t>(_mm_extract_epi64(high, 1)), text, 64);
}

// The same, leaving the upper halves of the vector registers clean (see ScanAvx2).
KALVOSH_TARGET_AVX512VBMI std::size_t ScanMap(__m256i map, std::string_view text) noexcept {
  const std::size_t index = ScanMapInRegisters(map, text);
  _mm256_zeroupper();
  return index;
}

// The extra characters (one to four) are compared with every lane of a subject's vector, each
// broadcast from its own byte (bytes 0, (n - 1) / 2, n / 2 and n - 1 of n: all four of four,
// and for fewer each at least once). A caller has often just stored the mode, or something
// beside it (a mode built on the stack, a counter next to it), and a load that is not contained
// in one of those stores waits until they have drained, 7 to 10 ns. That holds for a masked
// vector load too, whose masked-off lanes still reach over the neighbouring bytes, and for a
// word load of bytes that were stored one by one; a byte lies within any store of it.

// A digit set as the one-call check reads it: its map, and its table of MemberTable (every digit
// set has at most one member per residue modulo 64).
struct DigitSet {
  CharSet map;
  alignas(64) unsigned char members[64];
};

constexpr DigitSet DigitSetOf(const CharSet& set) {
  DigitSet digits{set, {}};
  for (int r = 0; r < 64; ++r) {
    digits.members[r] = static_cast<unsigned char>(r ^ 1);
    for (int w = 0; w < 4; ++w) {
      if (((set.Word(w) >> r) & 1) != 0) digits.members[r] = static_cast<unsigned char>(r + 64 * w);
    }
  }
  return digits;
}

// Subjects of more than 64 bytes whose first 64 are allowed (CheckFew).
std::size_t CheckFewAfterFirst(const DigitSet& digits, std::string_view extras,
                               std::string_view subject) noexcept;

// A bit for each refused byte among the 64 from `p` on (the lanes of `live`, fewer through the
// mask), against the digit set's table of one member per residue and up to four extra
// characters (see above): not the member of its residue, nor any of the extra characters. A
// comparison with an extra character is an exclusive or, zero where equal, and the lane-wise
// minimum of the four keeps any zero: as a tree, whose one test then starts the mask that the
// member's comparison finishes, a tenth faster than five comparisons in a row, and less held up
// by a mode the caller has just stored.
// Written out so that it uses zmm16 to zmm31 alone, which SSE code cannot name: their upper
// halves do not slow the caller's SSE and scalar floating-point code down, so no vzeroupper is
// owed after them (vector_state_test.cc), where it costs a subject refused there a sixth of its
// time.
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline std::uint64_t RefusedIn64(
    const DigitSet& digits, std::string_view extras, const char* p, std::uint64_t live) noexcept {
  // The subject goes in as an address, not as a memory operand: an empty one may have none (a
  // null pointer, read through an empty mask). Nothing in these kernels writes a subject, so no
  // store to it can be pending here.
  const auto& members = *reinterpret_cast<const unsigned char(*)[64]>(digits.members);
  std::uint64_t found;
  // Told that extra characters are the likelier, the compiler lays the road with them out
  // straight for every mode letter; left to itself, it put a lettered mode's comparisons out
  // of line, two jumps more, a sixth of a subject's time when refused early.
  if (__builtin_expect(extras.empty(), 0)) {
    __asm__(
        "kmovq %[live], %%k1\n\t"
        "vmovdqu8 (%[text]), %%zmm16%{%%k1%}%{z%}\n\t"
        "vpermb %[members], %%zmm16, %%zmm17\n\t"
        "vpcmpneqb %%zmm17, %%zmm16, %%k1%{%%k1%}\n\t"
        "kmovq %%k1, %[found]"
        : [found] "=r"(found)
        : [live] "r"(live), [text] "r"(p), [members] "m"(members)
        : "k1", "xmm16", "xmm17");
  } else {
    const std::size_t n = extras.size();
    __asm__(
        "kmovq %[live], %%k1\n\t"
        "vmovdqu8 (%[text]), %%zmm16%{%%k1%}%{z%}\n\t"
        "vpbroadcastb %[a], %%zmm18\n\t"
        "vpbroadcastb %[b], %%zmm19\n\t"
        "vpbroadcastb %[c], %%zmm20\n\t"
        "vpbroadcastb %[d], %%zmm21\n\t"
        "vpermb %[members], %%zmm16, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm16, %%zmm18\n\t"
        "vpxord %%zmm19, %%zmm16, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm16, %%zmm20\n\t"
        "vpxord %%zmm21, %%zmm16, %%zmm21\n\t"
        "vpminub %%zmm19, %%zmm18, %%zmm18\n\t"
        "vpminub %%zmm21, %%zmm20, %%zmm20\n\t"
        "vpminub %%zmm20, %%zmm18, %%zmm18\n\t"
        "vptestmb %%zmm18, %%zmm18, %%k1%{%%k1%}\n\t"
        "vpcmpneqb %%zmm17, %%zmm16, %%k1%{%%k1%}\n\t"
        "kmovq %%k1, %[found]"
        : [found] "=r"(found)
        : [live] "r"(live), [text] "r"(p), [members] "m"(members), [a] "m"(extras[0]),
          [b] "m"(extras[(n - 1) / 2]), [c] "m"(extras[n / 2]), [d] "m"(extras[n - 1])
        : "k1", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21");
  }
  return found;
}

// Subjects against a digit set and at most four extra characters, without building a map. The
// first 64 bytes (all of a shorter subject, through a mask) are looked at before anything else:
// a subject refused early (most bad input is) is answered there, whatever its length.
KALVOSH_TARGET_AVX512VBMI __attribute__((always_inline)) inline std::size_t CheckFew(
    const DigitSet& digits, std::string_view extras, std::string_view subject) noexcept {
  const std::size_t n = subject.size();
  const std::uint64_t found = RefusedIn64(digits, extras, subject.data(), Lanes(n));
  if (found == 0 && n > 64) return CheckFewAfterFirst(digits, extras, subject);
  // tzcnt gives 64 for no bit at all, which the selection then drops: no branch.
  const std::size_t at = static_cast<std::size_t>(_tzcnt_u64(found)) + 1;
  return found != 0 ? at : 0;
}

// Up to this many extra characters are compared one by one with the subject (CheckFew).
constexpr std::size_t kExtrasCompared = 4;

// Up to kMediumLength bytes, the rest 64 at a time as the first 64 were, the last piece
// through a mask, as a set of the words would not repay its making; in zmm16 to zmm31 still, so
// that no vzeroupper is owed (a subject of 65 bytes takes a tenth longer with one). Beyond, the
// set's four words are built in general registers (CharSet::With) and moved into vector
// registers whole, as a vector load of words just stored one by one would wait for the stores
// to drain. A set of bytes below 0x80 alone, the usual one, needs only two of them (ScanWords).
KALVOSH_TARGET_AVX512VBMI __attribute__((noinline)) std::size_t CheckFewAfterFirst(
    const DigitSet& digits, std::string_view extras, std::string_view subject) noexcept {
  const char* const p = subject.data();
  const std::size_t n = subject.size();
  if (n <= kMediumLength) {
    for (std::size_t i = 64; i < n; i += 64) {
      if (const std::uint64_t found = RefusedIn64(digits, extras, p + i, Lanes(n - i))) {
        return i + FirstBit(found) + 1;
      }
    }
    return 0;
  }
  const CharSet set = digits.map.With(extras);
  const std::size_t index =
      ScanWords(set.Word(0), set.Word(1), set.Word(2), set.Word(3), subject, 64);
  _mm256_zeroupper();
  return index == n ? 0 : index + 1;
}

// The map of `digits` with the extra characters added, built in vector registers, eight
// characters at a time: each, widened to a 64-bit lane, gives 1 << (c - 64w) in a vector of
// its own for each word w of the map, and vpsllvq gives 0 where c - 64w is not below 64 (also
// where it wraps below 0). The eight lanes of each word are then folded into one. The bytes are
// read through masks, eight at a time; a scalar loop would take about twenty steps per byte to
// put its bit into the right one of four words without branches. (Such a load waits for a store
// the caller has just made beside the mode, as told at the extra characters' comparison above; with
// more than four extra characters the scalar loop costs more than that wait.)
KALVOSH_TARGET_AVX512VBMI inline __m256i MapWithExtras(const CharSet& digits,
                                                       std::string_view extras) noexcept {
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i word = _mm512_set1_epi64(64);
  __m512i w0 = _mm512_setzero_si512(), w1 = w0, w2 = w0, w3 = w0;
  for (std::size_t i = 0; i < extras.size(); i += 8) {
    const auto live = static_cast<__mmask8>(Lanes(extras.size() - i));
    const __m512i c0 = _mm512_cvtepu8_epi64(_mm_maskz_loadu_epi8(live, extras.data() + i));
    const __m512i c1 = _mm512_sub_epi64(c0, word);
    const __m512i c2 = _mm512_sub_epi64(c1, word);
    const __m512i c3 = _mm512_sub_epi64(c2, word);
    w0 = _mm512_or_si512(w0, _mm512_maskz_sllv_epi64(live, one, c0));
    w1 = _mm512_or_si512(w1, _mm512_maskz_sllv_epi64(live, one, c1));
    w2 = _mm512_or_si512(w2, _mm512_maskz_sllv_epi64(live, one, c2));
    w3 = _mm512_or_si512(w3, _mm512_maskz_sllv_epi64(live, one, c3));
  }
  // Words 0 and 1 side by side in each 128-bit quarter, 2 and 3 likewise; then the quarters of
  // each pair OR-ed together, twice.
  const __m512i w01 = _mm512_or_si512(_mm512_unpacklo_epi64(w0, w1), _mm512_unpackhi_epi64(w0, w1));
  const __m512i w23 = _mm512_or_si512(_mm512_unpacklo_epi64(w2, w3), _mm512_unpackhi_epi64(w2, w3));
  const __m512i halves = _mm512_or_si512(_mm512_shuffle_i64x2(w01, w23, _MM_SHUFFLE(2, 0, 2, 0)),
                                         _mm512_shuffle_i64x2(w01, w23, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m512i map =
      _mm512_or_si512(_mm512_shuffle_i64x2(halves, halves, _MM_SHUFFLE(3, 1, 2, 0)),
                      _mm512_shuffle_i64x2(halves, halves, _MM_SHUFFLE(2, 0, 3, 1)));
  return _mm256_or_si256(_mm512_castsi512_si256(map),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(digits.Bytes())));
}

// Subjects against a digit set and more than kExtrasCompared extra characters: the set's map
// built in vector registers (MapWithExtras), then scanned as a set of its own.
KALVOSH_TARGET_AVX512VBMI __attribute__((noinline)) std::size_t CheckManyExtras(
    const CharSet& digits, std::string_view extras, std::string_view subject) noexcept {
  const std::size_t index = ScanMapInRegisters(MapWithExtras(digits, extras), subject);
  _mm256_zeroupper();
  return index == subject.size() ? 0 : index + 1;
}

}  // namespace

// A text of none or one byte is answered without the vector registers, in the time of a load.
KALVOSH_TARGET_AVX512VBMI std::size_t ScanAvx512Vbmi(const CharSet& set,
                                                     std::string_view text) noexcept {
  if (text.size() <= 1) {
    return text.empty() || !set.Contains(static_cast<unsigned char>(text.front())) ? 0 : 1;
  }
  return ScanMap(_mm256_load_si256(reinterpret_cast<const __m256i*>(set.Bytes())), text);
}

namespace {

// The digit sets of this file's own: their address is then a constant within it, where the
// shared ones' would be read from the global offset table first when the library is a shared
// one, a load before the load of the map.
constexpr DigitSet kDecimalDigitSet = DigitSetOf(kDecimalSet);
constexpr DigitSet kOctalDigitSet = DigitSetOf(kOctalSet);
constexpr DigitSet kHexadecimalDigitSet = DigitSetOf(kHexadecimalSet);
constexpr DigitSet kRomanDigitSet = DigitSetOf(kRomanSet);

KALVOSH_TARGET_AVX512VBMI inline std::size_t CheckWithDigits(const DigitSet& digits,
                                                             std::string_view extras,
                                                             std::string_view subject) noexcept {
  if (extras.size() <= kExtrasCompared) return CheckFew(digits, extras, subject);
  return CheckManyExtras(digits.map, extras, subject);
}

}  // namespace

// The mode letter is found by branches rather than by the table of SelectedDigitSet: a
// predicted branch gives the digit set's table at once, where the table's answer would wait
// for two loads (measured a tenth slower for a subject refused early). Setting bit 5 folds
// exactly D, O, H and R onto their lower-case letters, and no other byte onto those. Each
// letter's road then has the first look of CheckFew inline, so that a subject refused there
// takes no call beyond this one; it needs no stack frame, as it holds no vector in C++.
KALVOSH_TARGET_AVX512VBMI std::size_t CheckAvx512Vbmi(const char* subject_data,
                                                      std::size_t subject_length,
                                                      const char* mode_data,
                                                      std::size_t mode_length) noexcept {
  const std::string_view subject(subject_data, subject_length);
  const std::string_view mode(mode_data, mode_length);
  if (mode.empty()) return CheckWithDigits(kDecimalDigitSet, mode, subject);
  const std::string_view rest(mode.data() + 1, mode.size() - 1);
  switch (static_cast<unsigned char>(mode.front()) | 0x20) {
    case 'd':
      return CheckWithDigits(kDecimalDigitSet, rest, subject);
    case 'o':
      return CheckWithDigits(kOctalDigitSet, rest, subject);
    case 'h':
      return CheckWithDigits(kHexadecimalDigitSet, rest, subject);
    case 'r':
      return CheckWithDigits(kRomanDigitSet, rest, subject);
    default:
      return CheckWithDigits(kDecimalDigitSet, mode, subject);
  }
}

#endif  // __x86_64__

// The entries for a compiled mode's set: the kernel's steps folded into one function, the map
// taken from wherever the caller keeps it and the answer turned into the check's, so that the
// call through the chosen entry is the only one.
KALVOSH_TARGET_SSSE3 __attribute__((flatten)) std::size_t CompiledSsse3(
    const unsigned char* map, const char* subject, std::size_t subject_length) noexcept {
  CharSet set;
  std::memcpy(static_cast<void*>(&set), map, sizeof set);
  const std::size_t index = ScanSsse3(set, std::string_view(subject, subject_length));
  return index == subject_length ? 0 : index + 1;
}

KALVOSH_TARGET_AVX2 __attribute__((flatten)) std::size_t CompiledAvx2(
    const unsigned char* map, const char* subject, std::size_t subject_length) noexcept {
  CharSet set;
  std::memcpy(static_cast<void*>(&set), map, sizeof set);
  const std::size_t index = ScanAvx2(set, std::string_view(subject, subject_length));
  return index == subject_length ? 0 : index + 1;
}

#if defined(__x86_64__)
KALVOSH_TARGET_AVX512VBMI __attribute__((flatten)) std::size_t CompiledAvx512Vbmi(
    const unsigned char* map, const char* subject, std::size_t subject_length) noexcept {
  const std::size_t index = ScanMap(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map)),
                                    std::string_view(subject, subject_length));
  return index == subject_length ? 0 : index + 1;
}
#endif

}  // namespace kalvosh
