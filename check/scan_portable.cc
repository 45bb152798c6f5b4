// The portable kernel: the set as a few ranges of bytes, each tested on sixteen bytes at once
// with the compiler's vector types. Byte c is in the range [low, low + width] exactly when
// (c - low) mod 256 <= width, one subtraction and one unsigned comparison.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "check/scan_kernels.h"

namespace kalvosh {

// Where the compiler has no vector registers to put these vectors in, it spells them out byte
// by byte, and the scalar kernel is faster.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__)

namespace {

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Mask16 = signed char __attribute__((vector_size(16)));

struct ByteRange {
  unsigned char low;
  unsigned char width;  // the last member is low + width
};

constexpr int kMaxRanges = 8;

// The first byte from `from` on (at most 256) that is (`member`) or is not a member of `set`.
int NextByte(const CharSet& set, int from, bool member) noexcept {
  for (int w = from >> 6; w < 4; ++w) {
    std::uint64_t bits = member ? set.Word(w) : ~set.Word(w);
    if (w == from >> 6) bits &= ~std::uint64_t{0} << (from & 63);
    if (bits != 0) return w * 64 + __builtin_ctzll(bits);
  }
  return 256;
}

// The runs of members of `set` into `ranges`; their number, or -1 when there are more than
// kMaxRanges.
int Ranges(const CharSet& set, ByteRange* ranges) noexcept {
  int count = 0;
  for (int c = NextByte(set, 0, true); c < 256;) {
    const int end = NextByte(set, c, false);
    if (count == kMaxRanges) return -1;
    ranges[count++] = {static_cast<unsigned char>(c), static_cast<unsigned char>(end - 1 - c)};
    c = end < 256 ? NextByte(set, end, true) : 256;
  }
  return count;
}

Bytes16 Load(const char* p) noexcept {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool Any(Mask16 m) noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, &m, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

template <int kCount>
std::size_t ScanRanges(const CharSet& set, const ByteRange* ranges,
                       std::string_view text) noexcept {
  Bytes16 low[kCount];
  Bytes16 width[kCount];
  for (int r = 0; r < kCount; ++r) {
    low[r] = Bytes16{} + ranges[r].low;
    width[r] = Bytes16{} + ranges[r].width;
  }
  // All ones in the lanes whose byte is in no range.
  auto outside = [&](Bytes16 v) {
    Mask16 inside = (v - low[0]) <= width[0];
    for (int r = 1; r < kCount; ++r) inside |= (v - low[r]) <= width[r];
    return ~inside;
  };
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __builtin_prefetch(p + i + 2048);  // never faults, so it may point past the end
    if (Any(outside(Load(p + i)) | outside(Load(p + i + 16)) | outside(Load(p + i + 32)) |
            outside(Load(p + i + 48)))) {
      break;
    }
  }
  for (; i + 16 <= n; i += 16) {
    if (Any(outside(Load(p + i)))) break;
  }
  // The block with the disallowed byte, or the last few bytes. (Not text.substr, whose check of
  // `i` would bring in the standard library's code that throws.)
  return i + ScanScalar(set, std::string_view(p + i, n - i));
}

// ScanRanges<1> to ScanRanges<kMaxRanges>, by the number of ranges less one.
template <std::size_t... kLess>
constexpr auto RangeScans(std::index_sequence<kLess...>) {
  return std::array{&ScanRanges<static_cast<int>(kLess) + 1>...};
}
constexpr auto kRangeScans = RangeScans(std::make_index_sequence<kMaxRanges>());

}  // namespace

std::size_t ScanPortable(const CharSet& set, std::string_view text) noexcept {
  if (text.size() < 16) return ScanScalar(set, text);
  ByteRange ranges[kMaxRanges];
  const int count = Ranges(set, ranges);
  if (count < 0) return ScanScalar(set, text);
  if (count == 0) return 0;  // the empty set
  return kRangeScans[static_cast<std::size_t>(count - 1)](set, ranges, text);
}

#else

std::size_t ScanPortable(const CharSet& set, std::string_view text) noexcept {
  return ScanScalar(set, text);
}

#endif

}  // namespace kalvosh
