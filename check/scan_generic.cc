// Processors without a vector kernel here: the scalar kernel.
#include "check/scan.h"

namespace kalvosh {

std::size_t Scan(const CharSet& set, std::string_view text) noexcept {
  return ScanScalar(set, text);
}

}  // namespace kalvosh
