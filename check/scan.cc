// Which kernels this build has, which of them the processor can run, and the one the check uses.
#include "check/scan.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif
#if defined(__linux__)
#include <unistd.h>  // environ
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

// The check against a compiled mode's set for a kernel with no entry of its own: the map,
// wherever it lies, copied to where a CharSet's alignment puts it.
template <ScanFunction kScan>
std::size_t CompiledWith(const unsigned char* map, const char* subject,
                         std::size_t subject_length) noexcept {
  CharSet set;
  std::memcpy(static_cast<void*>(&set), map, sizeof set);
  const std::size_t index = kScan(set, std::string_view(subject, subject_length));
  return index == subject_length ? 0 : index + 1;
}

template <ScanFunction kScan, CheckFunction kCheck = &CheckWith<kScan>,
          CompiledCheckFunction kCompiled = &CompiledWith<kScan>>
constexpr ScanKernel Kernel(std::string_view name, bool supported) {
  return {name, kScan, kCheck, kCompiled, supported};
}

#if defined(__x86_64__)
bool HasAvx512Vbmi() noexcept {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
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
      Kernel<&ScanSsse3, &CheckWith<&ScanSsse3>, &CompiledSsse3>(
          "ssse3", __builtin_cpu_supports("ssse3") != 0),
      Kernel<&ScanAvx2, &CheckWith<&ScanAvx2>, &CompiledAvx2>(
          "avx2", __builtin_cpu_supports("avx2") != 0),
#endif
#if defined(__aarch64__)
      Kernel<&ScanNeon>("neon", HasAsimd()),
      Kernel<&ScanSve2, &CheckSve2>("sve2", HasAsimd() && HasSve2()),
#endif
#if defined(__x86_64__)
      Kernel<&ScanAvx512Vbmi, &CheckAvx512Vbmi, &CompiledAvx512Vbmi>(
          "avx512vbmi", HasAvx512Vbmi()),
#endif
  };
  // clang-format on
}

// The fastest kernel this processor runs.
const ScanKernel& Fastest() noexcept {
  const ScanKernel* fastest = &ScanKernels().front();
  for (const ScanKernel& kernel : ScanKernels()) {
    if (kernel.supported) fastest = &kernel;
  }
  return *fastest;
}

// Whether the C library has set up the environment that getenv reads.
bool EnvironmentReady() noexcept {
#if defined(__linux__)
  return environ != nullptr;
#else
  return true;
#endif
}

// The fastest kernel, or the one that KALVOSH_KERNEL names when the processor runs it. The
// library writes nothing anywhere, so a name that is no such kernel is passed over in silence.
const ScanKernel& ChooseKernel() noexcept {
  if (const char* const named = std::getenv("KALVOSH_KERNEL"); named != nullptr) {
    const ScanKernel* const kernel = FindScanKernel(named);
    if (kernel != nullptr && kernel->supported) return *kernel;
  }
  return Fastest();
}

std::size_t CheckFirstUse(const char* subject, std::size_t subject_length, const char* mode,
                          std::size_t mode_length) noexcept;
std::size_t CompiledFirstUse(const unsigned char* map, const char* subject,
                             std::size_t subject_length) noexcept;

std::size_t CheckFirstUse(const char* subject, std::size_t subject_length, const char* mode,
                          std::size_t mode_length) noexcept {
  return ChosenScanKernel().check(subject, subject_length, mode, mode_length);
}

std::size_t CompiledFirstUse(const unsigned char* map, const char* subject,
                             std::size_t subject_length) noexcept {
  return ChosenScanKernel().compiled(map, subject, subject_length);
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

const ScanKernel& ChosenScanKernel() noexcept {
  static constinit std::atomic<const ScanKernel*> chosen{nullptr};
  if (const ScanKernel* const kernel = chosen.load(std::memory_order_acquire)) return *kernel;
  // A call from .preinit_array comes before the C library has set up the environment, where
  // KALVOSH_KERNEL would seem unset: it gets the fastest kernel, and the choice waits for a
  // later call.
  if (!EnvironmentReady()) return Fastest();
  const ScanKernel* kernel = &ChooseKernel();
  const ScanKernel* earlier = nullptr;
  // Of calls that choose at once, the first to finish decides; the entries that the calls read
  // then lead to its kernel directly.
  if (!chosen.compare_exchange_strong(earlier, kernel, std::memory_order_acq_rel)) return *earlier;
  internal::g_first_disallowed.store(kernel->check, std::memory_order_relaxed);
  internal::g_compiled_first_disallowed.store(kernel->compiled, std::memory_order_relaxed);
  return *kernel;
}

namespace internal {

// The chosen kernel's entries, read by the header's inline calls, which so call the kernel with
// no step between: until the first call has chosen, the functions that choose.
extern "C" {
std::atomic<CheckFunction> kalvosh_internal_first_disallowed{&CheckFirstUse};
std::atomic<CompiledCheckFunction> kalvosh_internal_compiled_first_disallowed{&CompiledFirstUse};
}

}  // namespace internal

}  // namespace kalvosh
