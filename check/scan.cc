// Which kernels this build has, which of them the processor can run, and the one Scan uses.
#include "check/scan.h"

#include <array>
#include <atomic>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace kalvosh {
namespace {

std::size_t ScanScalarKernel(const CharSet& set, std::string_view text) noexcept {
  return ScanScalar(set, text);
}

template <ScanFunction kScan>
std::size_t CheckWith(const char* subject, std::size_t subject_length, const char* mode,
                      std::size_t mode_length) noexcept {
  const std::size_t index = kScan(AllowedSet(std::string_view(mode, mode_length)),
                                  std::string_view(subject, subject_length));
  return index == subject_length ? 0 : index + 1;
}

template <ScanFunction kScan, CheckFunction kCheck = &CheckWith<kScan>>
constexpr ScanKernel Kernel(std::string_view name, bool supported) {
  return {name, kScan, kCheck, supported};
}

#if defined(__x86_64__)
bool HasAvx512Vbmi() noexcept {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}
#endif

#if defined(__aarch64__)
// What the kernel says the processor has; NEON (ASIMD) is part of every 64-bit ARM processor
// that runs a general-purpose system, SVE2 of few.
bool HasAsimd() noexcept {
#if defined(__linux__) && defined(HWCAP_ASIMD)
  return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#else
  return true;
#endif
}

bool HasSve2() noexcept {
#if defined(__linux__)
#if defined(HWCAP2_SVE2)
  constexpr unsigned long kSve2 = HWCAP2_SVE2;
#else
  constexpr unsigned long kSve2 = 1ul << 1;  // as the kernel has it; older headers lack it
#endif
  return (getauxval(AT_HWCAP2) & kSve2) != 0;
#else
  return false;
#endif
}
#endif

auto MakeKernels() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // The processor's features are read by a constructor of the compiler's runtime; a first call
  // from an earlier one (another library's constructor, .preinit_array) would find none of them
  // and keep the slowest kernel for good. Reading them here costs that call alone.
  __builtin_cpu_init();
#endif
  // One entry per line, whatever the preprocessor leaves.
  // clang-format off
  return std::array{
      Kernel<&ScanScalarKernel>("scalar", true),
      Kernel<&ScanPortable>("portable", true),
#if defined(__x86_64__) || defined(__i386__)
      Kernel<&ScanSsse3>("ssse3", __builtin_cpu_supports("ssse3") != 0),
      Kernel<&ScanAvx2>("avx2", __builtin_cpu_supports("avx2") != 0),
#endif
#if defined(__aarch64__)
      Kernel<&ScanNeon>("neon", HasAsimd()),
      Kernel<&ScanSve2, &CheckSve2>("sve2", HasAsimd() && HasSve2()),
#endif
#if defined(__x86_64__)
      Kernel<&ScanAvx512Vbmi, &CheckAvx512Vbmi>("avx512vbmi", HasAvx512Vbmi()),
#endif
  };
  // clang-format on
}

// The fastest kernel this processor runs.
const ScanKernel& Best() noexcept {
  const ScanKernel* best = &ScanKernels().front();
  for (const ScanKernel& kernel : ScanKernels()) {
    if (kernel.supported) best = &kernel;
  }
  return *best;
}

std::size_t ScanFirstUse(const CharSet& set, std::string_view text) noexcept;
std::size_t CheckFirstUse(const char* subject, std::size_t subject_length, const char* mode,
                          std::size_t mode_length) noexcept;

std::size_t ScanFirstUse(const CharSet& set, std::string_view text) noexcept {
  const ScanFunction scan = Best().scan;
  internal::g_scan.store(scan, std::memory_order_relaxed);
  return scan(set, text);
}

std::size_t CheckFirstUse(const char* subject, std::size_t subject_length, const char* mode,
                          std::size_t mode_length) noexcept {
  const CheckFunction check = Best().check;
  internal::g_first_disallowed.store(check, std::memory_order_relaxed);
  return check(subject, subject_length, mode, mode_length);
}

}  // namespace

std::span<const ScanKernel> ScanKernels() noexcept {
  static const auto kernels = MakeKernels();
  return kernels;
}

const ScanKernel* FindScanKernel(std::string_view name) noexcept {
  for (const ScanKernel& kernel : ScanKernels()) {
    if (kernel.name == name) return &kernel;
  }
  return nullptr;
}

std::size_t Scan(const CharSet& set, std::string_view text) noexcept {
  return internal::g_scan.load(std::memory_order_relaxed)(set, text);
}

namespace internal {

// The kernel Scan calls: until the first call has chosen, the function that chooses. The one
// FirstDisallowed calls is g_first_disallowed, below.
std::atomic<ScanFunction> g_scan{&ScanFirstUse};

// Read by the header's inline FirstDisallowed, which so calls the kernel with no step between.
std::atomic<CheckFunction> g_first_disallowed{&CheckFirstUse};

}  // namespace internal

}  // namespace kalvosh
