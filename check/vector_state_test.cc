// The check leaves the caller's vector registers as it found them: after a call the upper
// halves of the vector registers are not in use, whatever the kernel, the length of the subject
// and the number of extra characters. Left in use, they slow the caller's SSE and scalar
// floating-point code down (on some processors several times over) until its next vzeroupper.
//
// The processor says which parts of its register state are in use: XGETBV with ECX = 1 gives
// XINUSE, where bit 2 stands for the upper halves of ymm0-15 and bit 6 for the upper halves of
// zmm0-15; those are what SSE code pays for. (Bit 7, zmm16-31, is not: the C library's own
// string functions leave it set, and vzeroupper does not clear it.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define KALVOSH_HAVE_XINUSE 1
#endif

namespace kalvosh {
namespace {

#if KALVOSH_HAVE_XINUSE

constexpr std::uint64_t kUpperVectorState = (1u << 2) | (1u << 6);

// Whether this processor reports XINUSE (CPUID leaf 0xD, subleaf 1: EAX bit 2) and has AVX.
bool HaveXinuse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 0xD) return false;
  __cpuid_count(1, 0, a, b, c, d);
  const bool avx = (c & bit_AVX) != 0 && (c & bit_OSXSAVE) != 0;
  __cpuid_count(0xD, 1, a, b, c, d);
  return avx && (a & (1u << 2)) != 0;
}

std::uint64_t Xinuse() {
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (std::uint64_t{high} << 32) | low;
}

// Clears the upper state before a call, so that only the call can have set it.
void CleanUpperState() { __asm__ volatile("vzeroupper" ::: "memory"); }

// Runs `call` from a clean state and gives the upper state it left in use.
template <class Call>
std::uint64_t UpperStateAfter(Call call) {
  CleanUpperState();
  call();
  return Xinuse() & kUpperVectorState;
}

class VectorStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveXinuse()) GTEST_SKIP() << "this processor does not report the state in use";
    if (UpperStateAfter([] {}) != 0) GTEST_SKIP() << "the upper state stays in use here";
  }
};

// Subjects in every length class of the kernels: short (up to 32), medium (up to 64), long
// (beyond, with the blocks of 256 bytes and a tail), each accepted to its end and refused in
// its last byte; modes with no extra characters, up to the four compared one by one, up to the
// eight kept in registers, more, and a member from 0x80 up.
const std::size_t kLengths[] = {0, 1, 31, 32, 33, 63, 64, 65, 255, 256, 257, 1000, 5000};
const std::string_view kModes[] = {"D",     "",         ".:/",        "H.:/",
                                   "R-+ .", "D.:/-+ab", "D.:/-+abc!", "O\x80\xff"};

TEST_F(VectorStateTest, CleanAfterEveryKernelAndEntryPoint) {
  for (const std::size_t length : kLengths) {
    for (const bool refuse_last : {false, true}) {
      std::string subject(length, '1');
      if (refuse_last && length > 0) subject.back() = '9';
      for (const std::string_view mode : kModes) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", mode \"" << mode
                                        << "\", refused at the end: " << refuse_last);
        const CharSet set = AllowedSet(mode);
        for (const ScanKernel& kernel : ScanKernels()) {
          if (!kernel.supported) continue;
          EXPECT_EQ(UpperStateAfter([&] { (void)kernel.scan(set, subject); }), 0u)
              << kernel.name << " scan";
          EXPECT_EQ(UpperStateAfter([&] { (void)CheckTexts(kernel.check, subject, mode); }), 0u)
              << kernel.name << " check";
        }
        EXPECT_EQ(UpperStateAfter([&] { (void)FirstDisallowed(subject, mode); }), 0u)
            << "FirstDisallowed";
        EXPECT_EQ(UpperStateAfter([&] { (void)KALVOSH(subject, mode); }), 0u) << "KALVOSH";
        const CompiledMode compiled(mode);
        EXPECT_EQ(UpperStateAfter([&] { (void)compiled.FirstDisallowed(subject); }), 0u)
            << "CompiledMode";
        EXPECT_EQ(UpperStateAfter([&] { (void)Scan(set, subject); }), 0u) << "Scan";
      }
    }
  }
}

#else

TEST(VectorStateTest, CleanAfterEveryKernelAndEntryPoint) {
  GTEST_SKIP() << "the state in use can be read on x86-64 only";
}

#endif

}  // namespace
}  // namespace kalvosh
