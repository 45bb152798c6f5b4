// Scanning a text against a character set: the scalar kernel that defines the answer, and the
// fastest kernel this processor has, which must give the same answer.
#ifndef KALVOSH_CHECK_SCAN_H_
#define KALVOSH_CHECK_SCAN_H_

#include <cstddef>
#include <string_view>

#include "check/char_set.h"

namespace kalvosh {

// The 0-based index of the first byte of `text` that is not in `set`, or text.size().
inline std::size_t ScanScalar(const CharSet& set, std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!set.Contains(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

// Same answer as ScanScalar, with vector instructions where the processor has them. The build
// picks the implementation for the target processor (scan_x86.cc, scan_generic.cc).
std::size_t Scan(const CharSet& set, std::string_view text) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_SCAN_H_
