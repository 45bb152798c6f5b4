// The scan kernels, each by name, for the dispatch and for tests and benchmarks that run one
// kernel on purpose. Every kernel gives ScanScalar's answer and reads no byte outside the text.
#ifndef KALVOSH_CHECK_SCAN_KERNELS_H_
#define KALVOSH_CHECK_SCAN_KERNELS_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "check/char_set.h"

namespace kalvosh {

using ScanFunction = std::size_t (*)(const CharSet& set, std::string_view text) noexcept;
// The whole check for one call, the set built where the kernel wants it: FirstDisallowed's
// answer, the 1-based position of the first byte of `subject` outside the set that `mode`
// allows, or 0.
using CheckFunction = std::size_t (*)(std::string_view subject, std::string_view mode) noexcept;

struct ScanKernel {
  std::string_view name;
  ScanFunction scan;
  CheckFunction check;  // AllowedSet, then `scan`, when the kernel has nothing faster
  bool supported;       // by this processor (and operating system)
};

// The kernels built for this target, slowest first: "scalar", "portable", then on x86 "ssse3",
// "avx2" and, on x86-64, "avx512vbmi". Scan uses the last supported one.
std::span<const ScanKernel> ScanKernels() noexcept;

// The kernel called `name`, or nullptr when this build has none of that name.
const ScanKernel* FindScanKernel(std::string_view name) noexcept;

// Ranges of bytes compared as whole vectors; for sets with more than kMaxRanges runs of
// members, and where the compiler has no vector registers, it is the scalar kernel. Written
// with the compiler's vector types, so it is SSE2 on x86-64 with no instruction-set flags,
// NEON on ARM.
std::size_t ScanPortable(const CharSet& set, std::string_view text) noexcept;

#if defined(__x86_64__) || defined(__i386__)
std::size_t ScanSsse3(const CharSet& set, std::string_view text) noexcept;
std::size_t ScanAvx2(const CharSet& set, std::string_view text) noexcept;
#endif
#if defined(__x86_64__)
std::size_t ScanAvx512Vbmi(const CharSet& set, std::string_view text) noexcept;
std::size_t CheckAvx512Vbmi(std::string_view subject, std::string_view mode) noexcept;
#endif

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_SCAN_KERNELS_H_
