// The NEON kernel, for 64-bit ARM, where NEON is always there. It starts from the set's 32-byte
// map (byte c / 8 of the map, bit c % 8): a table lookup fetches byte c >> 3 of the map for 16
// bytes at once, a shift makes the bit c % 8 of each, and a bit clear keeps the bits that the
// map lacks, nonzero in the refused lanes. A set that is one run of bytes below
// 0x80 (the decimal digits, with or without full stop, slash and colon) is scanned by the
// difference from the run's first byte instead, two steps per vector.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "check/scan_kernels.h"

namespace kalvosh {
namespace {

// How far ahead of the scan long texts are fetched into the cache. Prefetches never fault, so
// they may point past the end of the text.
constexpr std::size_t kPrefetchAhead = 2048;

inline uint8x16_t Load(const char* p) noexcept {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

// Four bits for each lane of `mask` (0 or 0xFF per lane), lane 0 lowest: the movemask that NEON
// lacks, one narrowing shift.
inline std::uint64_t LaneBits(uint8x16_t mask) noexcept {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

inline std::size_t FirstLane(std::uint64_t bits) noexcept {
  return static_cast<std::size_t>(std::countr_zero(bits)) / 4;
}

// Any set. Refused(v) is nonzero in the refused lanes; the refusals of several vectors are
// joined by Join, and Any says whether a joined vector holds one. Byte c >> 3 of the map comes
// from a one-register table lookup: bytes below 0x80 index the map's first half, and the
// others, whose index is out of that table's range, find 0 there, so they are refused unless
// the set has high members, whose second half a table lookup that keeps what it does not find
// (indexed by c >> 3 with bit 4 flipped) adds. (A two-register lookup of the whole map would be
// as short, but GCC copies both of its registers before each one.)
template <bool kHighMembers>
struct MapLookup {
  uint8x16_t low;   // map bytes 0..15: c below 0x80
  uint8x16_t high;  // map bytes 16..31
  uint8x16_t seven;
  uint8x16_t sixteen;
  uint8x16_t one;

  explicit MapLookup(const CharSet& set) noexcept
      : low(vcombine_u8(vcreate_u8(set.Word(0)), vcreate_u8(set.Word(1)))),
        high(vcombine_u8(vcreate_u8(set.Word(2)), vcreate_u8(set.Word(3)))),
        seven(vdupq_n_u8(7)),
        sixteen(vdupq_n_u8(16)),
        one(vdupq_n_u8(1)) {}

  uint8x16_t Refused(uint8x16_t v) const noexcept {
    const uint8x16_t index = vshrq_n_u8(v, 3);
    uint8x16_t byte = vqtbl1q_u8(low, index);
    if constexpr (kHighMembers) byte = vqtbx1q_u8(byte, high, veorq_u8(index, sixteen));
    const uint8x16_t bit = vshlq_u8(one, vreinterpretq_s8_u8(vandq_u8(v, seven)));
    return vbicq_u8(bit, byte);
  }
  static uint8x16_t Join(uint8x16_t a, uint8x16_t b) noexcept { return vorrq_u8(a, b); }
  static bool Any(uint8x16_t refused) noexcept {
    return vmaxvq_u32(vreinterpretq_u32_u8(refused)) != 0;
  }
  static uint8x16_t Mask(uint8x16_t refused) noexcept { return vtstq_u8(refused, refused); }
};

// A set that is one run of bytes below 0x80, first to first + width: c - first, in bytes, is
// at most `width` exactly for its members, bytes from 0x80 up included, and the largest such
// difference over several vectors says whether any of them holds a refused byte.
struct RunLookup {
  uint8x16_t first;
  uint8x16_t width;
  std::uint8_t width_byte;

  RunLookup(unsigned first_byte, unsigned run_width) noexcept
      : first(vdupq_n_u8(static_cast<std::uint8_t>(first_byte))),
        width(vdupq_n_u8(static_cast<std::uint8_t>(run_width))),
        width_byte(static_cast<std::uint8_t>(run_width)) {}

  uint8x16_t Refused(uint8x16_t v) const noexcept { return vsubq_u8(v, first); }
  static uint8x16_t Join(uint8x16_t a, uint8x16_t b) noexcept { return vmaxq_u8(a, b); }
  bool Any(uint8x16_t difference) const noexcept { return vmaxvq_u8(difference) > width_byte; }
  uint8x16_t Mask(uint8x16_t difference) const noexcept { return vcgtq_u8(difference, width); }
};

// Texts of 16 bytes or more: one vector as it lies, then whole vectors from the next 16-byte
// boundary on, four at a time while they fit, so that no load straddles two cache lines; the
// bytes in between are checked twice. The last vector ends at the text's end.
template <class Lookup>
std::size_t ScanWith(const Lookup& lookup, std::string_view text) noexcept {
  const char* const p = text.data();
  const std::size_t n = text.size();
  const std::uint64_t head = LaneBits(lookup.Mask(lookup.Refused(Load(p))));
  if (head != 0) return FirstLane(head);
  std::size_t i = 16 - (reinterpret_cast<std::uintptr_t>(p) & 15);
  for (; i + 64 <= n; i += 64) {
    __builtin_prefetch(p + i + kPrefetchAhead);
    const uint8x16_t a = lookup.Refused(Load(p + i));
    const uint8x16_t b = lookup.Refused(Load(p + i + 16));
    const uint8x16_t c = lookup.Refused(Load(p + i + 32));
    const uint8x16_t d = lookup.Refused(Load(p + i + 48));
    if (lookup.Any(Lookup::Join(Lookup::Join(a, b), Lookup::Join(c, d)))) break;
  }
  for (; i + 16 <= n; i += 16) {
    const std::uint64_t refused = LaneBits(lookup.Mask(lookup.Refused(Load(p + i))));
    if (refused != 0) return i + FirstLane(refused);
  }
  if (i == n) return n;
  const std::uint64_t tail = LaneBits(lookup.Mask(lookup.Refused(Load(p + n - 16))));
  return tail != 0 ? n - 16 + FirstLane(tail) : n;
}

}  // namespace

std::size_t ScanNeon(const CharSet& set, std::string_view text) noexcept {
  if (text.size() < 16) return ScanScalar(set, text);
  unsigned first = 0, width = 0;
  if ((set.Word(2) | set.Word(3)) == 0 && OneRun(set.Word(0), set.Word(1), first, width)) {
    return ScanWith(RunLookup(first, width), text);
  }
  if ((set.Word(2) | set.Word(3)) != 0) return ScanWith(MapLookup<true>(set), text);
  return ScanWith(MapLookup<false>(set), text);
}

}  // namespace kalvosh
