// The Highway peer (bench/peers_highway.h). Highway compiles this file once for each instruction
// set it targets and picks one on the first call; every vector holds the set's three tables in
// each of its 128-bit blocks, so a byte lookup (a byte shuffle within the block) finds its row.
#include "bench/peers_highway.h"

#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/peers_highway.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvosh::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The lanes of `v` that are members. A byte's row is looked up with its low nibble and its top
// bit: a lookup whose index has the top bit set gives 0, so the low table answers for bytes
// below 0x80 and the high table, with the top bit flipped, for the others.
template <class D, class V>
HWY_INLINE auto Members(D d, V v, V low_rows, V high_rows, V bits) {
  const V index = hn::And(v, hn::Set(d, std::uint8_t{0x8F}));
  const V row =
      hn::Or(hn::TableLookupBytesOr0(low_rows, index),
             hn::TableLookupBytesOr0(high_rows, hn::Xor(index, hn::Set(d, std::uint8_t{0x80}))));
  return hn::TestBit(row, hn::TableLookupBytes(bits, hn::ShiftRight<4>(v)));
}

// The span of a text of at least Lanes(d) bytes: four vectors a step while they last, then one,
// then the last whole vector of the text, which overlaps bytes already known to be members.
template <class D>
HWY_INLINE std::size_t SpanOfWholeVectors(D d, const std::uint8_t* tables, const std::uint8_t* p,
                                          std::size_t size) {
  using V = hn::Vec<D>;
  const std::size_t n = hn::Lanes(d);
  const V low_rows = hn::LoadDup128(d, tables);
  const V high_rows = hn::LoadDup128(d, tables + 16);
  const V bits = hn::LoadDup128(d, tables + 32);
  const auto member = [&](std::size_t at) {
    return Members(d, hn::LoadU(d, p + at), low_rows, high_rows, bits);
  };
  std::size_t i = 0;
  for (; i + 4 * n <= size; i += 4 * n) {
    const auto m0 = member(i);
    const auto m1 = member(i + n);
    const auto m2 = member(i + 2 * n);
    const auto m3 = member(i + 3 * n);
    if (HWY_UNLIKELY(!hn::AllTrue(d, hn::And(hn::And(m0, m1), hn::And(m2, m3))))) {
      if (!hn::AllTrue(d, m0)) return i + hn::FindKnownFirstTrue(d, hn::Not(m0));
      if (!hn::AllTrue(d, m1)) return i + n + hn::FindKnownFirstTrue(d, hn::Not(m1));
      if (!hn::AllTrue(d, m2)) return i + 2 * n + hn::FindKnownFirstTrue(d, hn::Not(m2));
      return i + 3 * n + hn::FindKnownFirstTrue(d, hn::Not(m3));
    }
  }
  for (; i + n <= size; i += n) {
    const auto m = member(i);
    if (!hn::AllTrue(d, m)) return i + hn::FindKnownFirstTrue(d, hn::Not(m));
  }
  if (i < size) {
    const std::size_t last = size - n;
    const auto m = member(last);
    if (!hn::AllTrue(d, m)) return last + hn::FindKnownFirstTrue(d, hn::Not(m));
  }
  return size;
}

std::size_t SpanOf(const std::uint8_t* tables, const std::uint8_t* p, std::size_t size) {
  const hn::ScalableTag<std::uint8_t> d;
  if (size >= hn::Lanes(d)) return SpanOfWholeVectors(d, tables, p, size);
  const hn::CappedTag<std::uint8_t, 16> d16;
  if (size >= hn::Lanes(d16)) return SpanOfWholeVectors(d16, tables, p, size);
  // Fewer bytes than a 16-byte vector: one load of 16 when it stays within the page, the lanes
  // beyond the text masked off; byte by byte otherwise.
  if ((reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - 16) {
    using V = hn::Vec<decltype(d16)>;
    const V low_rows = hn::LoadU(d16, tables);
    const V high_rows = hn::LoadU(d16, tables + 16);
    const V bits = hn::LoadU(d16, tables + 32);
    const auto outside = hn::AndNot(Members(d16, hn::LoadU(d16, p), low_rows, high_rows, bits),
                                    hn::FirstN(d16, size));
    return hn::AllFalse(d16, outside) ? size : hn::FindKnownFirstTrue(d16, outside);
  }
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned b = p[i];
    const std::uint8_t row = b < 0x80 ? tables[b & 15] : tables[16 + (b & 15)];
    if ((row & tables[32 + (b >> 4)]) == 0) return i;
  }
  return size;
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace kalvosh::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvosh::bench {

HWY_EXPORT(SpanOf);
HWY_EXPORT(TargetName);

HighwaySet MakeHighwaySet(const std::array<bool, 256>& member) noexcept {
  HighwaySet set;
  for (unsigned b = 0; b < 256; ++b) {
    if (!member[b]) continue;
    std::uint8_t& row = set.tables[(b < 0x80 ? 0 : 16) + (b & 15)];
    row = static_cast<std::uint8_t>(row | (1u << ((b >> 4) & 7)));
  }
  for (unsigned h = 0; h < 16; ++h) set.tables[32 + h] = static_cast<std::uint8_t>(1u << (h & 7));
  return set;
}

std::size_t HighwaySpan(const HighwaySet& set, const char* text, std::size_t size) noexcept {
  return HWY_DYNAMIC_DISPATCH(SpanOf)(set.tables.data(),
                                      reinterpret_cast<const std::uint8_t*>(text), size);
}

const char* HighwayTargetName() noexcept { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

}  // namespace kalvosh::bench
#endif  // HWY_ONCE
