// A caller's own work, run right after a call of the check or of its peer: what a vector state
// left in use by the call would slow down. Compiled for plain x86-64 (scalar SSE2 doubles and
// SSE2 integers, never VEX-encoded) whatever flags the build adds (bench/CMakeLists.txt).
#ifndef KALVOSH_BENCH_GOALS_CALLER_H_
#define KALVOSH_BENCH_GOALS_CALLER_H_

#include <cstddef>
#include <cstdint>

namespace kalvosh::bench {

inline constexpr std::size_t kCallerDoubles = 128;
inline constexpr std::size_t kCallerIntegers = 512;

// 256 scalar double multiply-adds over kCallerDoubles values: four chains, each dependent on
// itself and independent of the others.
double CallerDoubles(const double* values) noexcept;

// About 500 SSE2 integer operations over kCallerIntegers values, in two chains.
std::uint32_t CallerIntegers(const std::uint32_t* values) noexcept;

}  // namespace kalvosh::bench

#endif  // KALVOSH_BENCH_GOALS_CALLER_H_
