// The first call of the check chooses its kernel for the life of the process, so it must choose
// right whenever it comes: here from .preinit_array, before any constructor has run, the
// compiler runtime's reading of the processor's features included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include "check/kalvosh.h"
#include "check/scan.h"
#include "check/scan_kernels.h"

namespace kalvosh {
namespace {

#if defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define KALVOSH_HAVE_PREINIT 1
#endif

#if KALVOSH_HAVE_PREINIT

std::atomic<bool> g_called_before_constructors{false};

void CallBeforeConstructors(int, char**, char**) {
  (void)FirstDisallowed("0.2:4/6.8", ".:/");
  (void)Scan(AllowedSet("H"), "89AbCdEf");
  g_called_before_constructors.store(true);
}

__attribute__((section(".preinit_array"),
               used)) void (*const kPreinit)(int, char**, char**) = &CallBeforeConstructors;

// The fastest kernel, from the processor's features as read now, after the constructors.
std::string_view Fastest() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
    return "avx512vbmi";
  }
#endif
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return "avx2";
  if (__builtin_cpu_supports("ssse3")) return "ssse3";
#endif
#if defined(__aarch64__) && defined(__linux__)
#if defined(HWCAP2_SVE2)
  if ((getauxval(AT_HWCAP2) & HWCAP2_SVE2) != 0) return "sve2";
#endif
  if ((getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0) return "neon";
#endif
  return "portable";
}

TEST(FirstCallTest, ChoosesTheFastestKernelBeforeConstructors) {
  ASSERT_TRUE(g_called_before_constructors.load());
  if (std::getenv("KALVOSH_KERNEL") != nullptr) GTEST_SKIP() << "KALVOSH_KERNEL names the kernel";
  const ScanKernel* fastest = FindScanKernel(Fastest());
  ASSERT_NE(fastest, nullptr);
  EXPECT_TRUE(fastest->supported) << fastest->name;
  // The kernels' list was made by the call before the constructors; the choice is made for good
  // by the first call after the C library has set up the environment (KALVOSH_KERNEL), here.
  EXPECT_EQ(FirstDisallowed(" IVX-12 ", "R- "), 6u);
  EXPECT_EQ(KernelName(), fastest->name);
  EXPECT_EQ(internal::g_first_disallowed.load(), fastest->check) << "expected " << fastest->name;
  EXPECT_EQ(internal::g_compiled_first_disallowed.load(), fastest->compiled)
      << "expected " << fastest->name;
}

#else

TEST(FirstCallTest, ChoosesTheFastestKernelBeforeConstructors) {
  GTEST_SKIP() << "needs .preinit_array (ELF), without the address sanitizer's own start-up";
}

#endif

}  // namespace
}  // namespace kalvosh
