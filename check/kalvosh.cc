#include "kalvosh.h"

#include "char_set.h"

namespace kalvosh {

std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) noexcept {
  const CharSet allowed = AllowedSet(mode);
  for (std::size_t i = 0; i < subject.size(); ++i) {
    if (!allowed.Contains(static_cast<unsigned char>(subject[i]))) return i + 1;
  }
  return 0;
}

std::int16_t KALVOSH(std::string_view subject, std::string_view mode) noexcept {
  return FirstDisallowed(subject, mode) == 0 ? -1 : 0;
}

}  // namespace kalvosh
