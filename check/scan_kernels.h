// The scan kernels, each by name, for the dispatch and for tests and benchmarks that run one
// kernel on purpose. Every kernel gives ScanScalar's answer and reads no byte outside the text.
#ifndef KALVOSH_CHECK_SCAN_KERNELS_H_
#define KALVOSH_CHECK_SCAN_KERNELS_H_

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "check/char_set.h"
#include "check/scan.h"

namespace kalvosh {

using ScanFunction = std::size_t (*)(const CharSet& set, std::string_view text) noexcept;
// The whole check for one call, the set built where the kernel wants it: FirstDisallowed's
// answer, the 1-based position of the first byte of the subject outside the set that the mode
// allows, or 0. Its texts come as the C interface takes them (kalvosh/kalvosh.h), a pointer and
// a length each, so that kalvosh_first_disallowed hands its arguments on untouched.
using CheckFunction = std::size_t (*)(const char* subject, std::size_t subject_length,
                                      const char* mode, std::size_t mode_length) noexcept;

// The check against a set already built, the set's map at any alignment (check/scan.h).
using CompiledCheckFunction = internal::CompiledCheckFunction;

// `check` on two texts.
inline std::size_t CheckTexts(CheckFunction check, std::string_view subject,
                              std::string_view mode) noexcept {
  return check(subject.data(), subject.size(), mode.data(), mode.size());
}

// `compiled` on a set and a text.
inline std::size_t CompiledTexts(CompiledCheckFunction compiled, const CharSet& set,
                                 std::string_view subject) noexcept {
  return compiled(set.Bytes(), subject.data(), subject.size());
}

struct ScanKernel {
  std::string_view name;
  ScanFunction scan;
  CheckFunction check;             // AllowedSet, then `scan`, when the kernel has nothing faster
  CompiledCheckFunction compiled;  // `scan` on a copy of the map, when it has nothing faster
  bool supported;                  // by this processor (and operating system)
};

// The kernels built for this target, slowest first: "scalar", "portable", then on x86 "ssse3",
// "avx2" and, on x86-64, "avx512vbmi"; on 64-bit ARM "neon" and "sve2". The check uses the
// last supported one (ChosenScanKernel).
std::span<const ScanKernel> ScanKernels() noexcept;

// The kernel called `name`, or nullptr when this build has none of that name.
const ScanKernel* FindScanKernel(std::string_view name) noexcept;

// The kernel that the check runs with in this process, chosen on the first call: the last
// supported one, or the supported one that the environment variable KALVOSH_KERNEL names.
const ScanKernel& ChosenScanKernel() noexcept;

// Ranges of bytes compared as whole vectors; for sets with more than kMaxRanges runs of
// members, and where the compiler has no vector registers, it is the scalar kernel. Written
// with the compiler's vector types, so it is SSE2 on x86-64 with no instruction-set flags,
// NEON on ARM.
std::size_t ScanPortable(const CharSet& set, std::string_view text) noexcept;

// Bits `from` to `to` - 1 of a word, 0 <= from <= to <= 64.
inline std::uint64_t BitsFromTo(unsigned from, unsigned to) noexcept {
  const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  const std::uint64_t below_from = from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << from) - 1;
  return below_to & ~below_from;
}

// Whether the members of a set below 0x80, bits 0 to 63 in `low` and 64 to 127 in `high`, are
// one run of bytes, which the vector kernels scan by each byte's difference from the
// run's first byte; its first byte and width then go to `first` and `width`.
inline bool OneRun(std::uint64_t low, std::uint64_t high, unsigned& first,
                   unsigned& width) noexcept {
  if ((low | high) == 0) return false;
  const auto count = static_cast<unsigned>(std::popcount(low) + std::popcount(high));
  first = low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                   : 64 + static_cast<unsigned>(std::countr_zero(high));
  const unsigned end = first + count;
  if (low != BitsFromTo(std::min(first, 64u), std::min(end, 64u)) ||
      high != BitsFromTo(std::max(first, 64u) - 64, std::max(end, 64u) - 64)) {
    return false;
  }
  width = count - 1;
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
std::size_t ScanSsse3(const CharSet& set, std::string_view text) noexcept;
std::size_t ScanAvx2(const CharSet& set, std::string_view text) noexcept;
std::size_t CompiledSsse3(const unsigned char* map, const char* subject,
                          std::size_t subject_length) noexcept;
std::size_t CompiledAvx2(const unsigned char* map, const char* subject,
                         std::size_t subject_length) noexcept;
#endif
#if defined(__aarch64__)
std::size_t ScanNeon(const CharSet& set, std::string_view text) noexcept;
// Sets of up to kSve2MaxMembers bytes; larger ones go to ScanNeon.
inline constexpr std::size_t kSve2MaxMembers = 32;
std::size_t ScanSve2(const CharSet& set, std::string_view text) noexcept;
std::size_t CheckSve2(const char* subject, std::size_t subject_length, const char* mode,
                      std::size_t mode_length) noexcept;
#endif
#if defined(__x86_64__)
std::size_t ScanAvx512Vbmi(const CharSet& set, std::string_view text) noexcept;
std::size_t CheckAvx512Vbmi(const char* subject, std::size_t subject_length, const char* mode,
                            std::size_t mode_length) noexcept;
std::size_t CompiledAvx512Vbmi(const unsigned char* map, const char* subject,
                               std::size_t subject_length) noexcept;
#endif

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_SCAN_KERNELS_H_
