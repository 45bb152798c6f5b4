// Scanning a text against a character set with the fastest kernel this processor has.
#ifndef KALVOSH_CHECK_SCAN_H_
#define KALVOSH_CHECK_SCAN_H_

#include <atomic>
#include <cstddef>
#include <string_view>

#include "check/api.h"
#include "check/char_set.h"
#include "kalvosh/kalvosh.h"

namespace kalvosh {

namespace internal {
// The check against a set already built: the 1-based position of the first byte of the subject
// that is outside the set whose 32-byte map (CharSet::Bytes) `map` points to, at any alignment,
// or 0. Only plain values cross the libraries' boundary, whatever standard library a program
// uses.
using CompiledCheckFunction = std::size_t (*)(const unsigned char* map, const char* subject,
                                              std::size_t subject_length) noexcept;

// The kernel's entry for a set already built, chosen on the first call (kalvosh::KernelName in
// check/kalvosh.h names it). Read by the inline calls of CompiledMode and Scan, which so call
// the kernel with no step between.
// It has a C name, so that the C interface's inline calls (kalvosh/kalvosh.h) read it too.
extern "C" KALVOSH_C_API std::atomic<CompiledCheckFunction>
    kalvosh_internal_compiled_first_disallowed;
inline constexpr std::atomic<CompiledCheckFunction>& g_compiled_first_disallowed =
    kalvosh_internal_compiled_first_disallowed;

// The 1-based position of the first byte of `text` outside `set`, or 0: CompiledMode's answer.
// A text of none or one byte is answered here from the set's map: for so little, the call
// through the kernel's pointer would cost more than the answer.
inline std::size_t CompiledFirstDisallowed(const CharSet& set, std::string_view text) noexcept {
  if (text.size() <= 1) {
    return text.empty() ? 0 : std::size_t{!set.Contains(static_cast<unsigned char>(text[0]))};
  }
  return g_compiled_first_disallowed.load(std::memory_order_relaxed)(set.Bytes(), text.data(),
                                                                     text.size());
}
}  // namespace internal

// Same answer as ScanScalar: the 0-based index of the first byte of `text` that is not in `set`,
// or text.size(). The kernel is chosen once, on the first call, from what the processor offers
// (or from the variable KALVOSH_KERNEL: see kalvosh::KernelName in check/kalvosh.h).
inline std::size_t Scan(const CharSet& set, std::string_view text) noexcept {
  const std::size_t position = internal::CompiledFirstDisallowed(set, text);
  return position == 0 ? text.size() : position - 1;
}

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_SCAN_H_
