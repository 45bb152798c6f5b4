// The x87 control word, which decides how long double arithmetic rounds.
#ifndef KALVOSH_PLATFORM_FPU_H_
#define KALVOSH_PLATFORM_FPU_H_

#include <cstdint>

namespace kalvosh {

// All exceptions masked, 64-bit significand, round to nearest with ties to even.
inline constexpr std::uint16_t kReportFpuControl = 0x133F;

// Loads the control word on x86; other processors have no x87 unit and keep their own
// (round-to-nearest) defaults.
inline void SetFpuControlWord(std::uint16_t word) noexcept {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fldcw %0" : : "m"(word));
#else
  (void)word;
#endif
}

inline std::uint16_t FpuControlWord() noexcept {
  std::uint16_t word = 0;
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fnstcw %0" : "=m"(word));
#endif
  return word;
}

}  // namespace kalvosh

#endif  // KALVOSH_PLATFORM_FPU_H_
