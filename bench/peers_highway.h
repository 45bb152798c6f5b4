// A peer of the check written with Highway's portable vectors (bench/peers.cc): the length of the
// longest prefix of a text whose bytes all lie in a set prepared before the calls, on the best
// instruction set that the processor offers (chosen at run time among those built in).
#ifndef KALVOSH_BENCH_PEERS_HIGHWAY_H_
#define KALVOSH_BENCH_PEERS_HIGHWAY_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalvosh::bench {

// A set of bytes as three 16-byte tables, one after the other: for byte b with high nibble h and
// low nibble l, bit h % 8 of the low rows' byte l (h < 8) or of the high rows' byte l (h >= 8)
// says whether b is a member; byte h of the third table is 1 << (h % 8).
struct HighwaySet {
  alignas(16) std::array<std::uint8_t, 48> tables{};
};

// The tables of the set whose members have `member[b]` true.
HighwaySet MakeHighwaySet(const std::array<bool, 256>& member) noexcept;

// The number of bytes from `text` on before the first one outside `set`, or `size`.
std::size_t HighwaySpan(const HighwaySet& set, const char* text, std::size_t size) noexcept;

// The instruction set that HighwaySpan runs with here, as Highway names it.
const char* HighwayTargetName() noexcept;

}  // namespace kalvosh::bench

#endif  // KALVOSH_BENCH_PEERS_HIGHWAY_H_
