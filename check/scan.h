// Scanning a text against a character set with the fastest kernel this processor has.
#ifndef KALVOSH_CHECK_SCAN_H_
#define KALVOSH_CHECK_SCAN_H_

#include <cstddef>
#include <string_view>

#include "check/api.h"
#include "check/char_set.h"

namespace kalvosh {

// Same answer as ScanScalar: the 0-based index of the first byte of `text` that is not in `set`,
// or text.size(). The kernel is chosen once, on the first call, from what the processor offers
// (check/scan_kernels.h).
KALVOSH_API std::size_t Scan(const CharSet& set, std::string_view text) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_SCAN_H_
