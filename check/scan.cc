// Which kernels this build has, which of them the processor can run, and the one Scan uses.
#include "check/scan.h"

#include <array>
#include <atomic>

#include "check/scan_kernels.h"

namespace kalvosh {
namespace {

std::size_t ScanScalarKernel(const CharSet& set, std::string_view text) noexcept {
  return ScanScalar(set, text);
}

#if defined(__x86_64__) || defined(__i386__)
bool Supports(const char* feature) noexcept {
  // The builtin takes only literal feature names, hence one call per name.
  const std::string_view f = feature;
  if (f == "ssse3") return __builtin_cpu_supports("ssse3");
  if (f == "avx2") return __builtin_cpu_supports("avx2");
  if (f == "avx512vbmi") {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}
#endif

// Whether the portable kernel runs on real vector registers here; elsewhere the compiler
// spells its vectors out byte by byte and the scalar kernel is faster.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__)
constexpr bool kPortableIsVector = true;
#else
constexpr bool kPortableIsVector = false;
#endif

auto MakeKernels() noexcept {
  return std::array {
    ScanKernel{"scalar", &ScanScalarKernel, true}, ScanKernel{"portable", &ScanPortable, true},
#if defined(__x86_64__) || defined(__i386__)
        ScanKernel{"ssse3", &ScanSsse3, Supports("ssse3")},
        ScanKernel{"avx2", &ScanAvx2, Supports("avx2")},
#endif
#if defined(__x86_64__)
        ScanKernel{"avx512vbmi", &ScanAvx512Vbmi, Supports("avx512vbmi")},
#endif
  };
}

std::size_t ScanFirstUse(const CharSet& set, std::string_view text) noexcept;

// The kernel Scan calls: until the first call has chosen, the function that chooses.
std::atomic<ScanFunction> g_scan{&ScanFirstUse};

std::size_t ScanFirstUse(const CharSet& set, std::string_view text) noexcept {
  ScanFunction best = &ScanScalarKernel;
  for (const ScanKernel& kernel : ScanKernels()) {
    if (kernel.supported && (kernel.scan != &ScanPortable || kPortableIsVector)) {
      best = kernel.scan;
    }
  }
  g_scan.store(best, std::memory_order_relaxed);
  return best(set, text);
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
  return g_scan.load(std::memory_order_relaxed)(set, text);
}

}  // namespace kalvosh
