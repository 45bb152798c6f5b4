#include "check/kalvosh.h"

#include "check/char_set.h"
#include "check/scan.h"

namespace kalvosh {

std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) noexcept {
  const std::size_t index = Scan(AllowedSet(mode), subject);
  return index == subject.size() ? 0 : index + 1;
}

std::int16_t KALVOSH(std::string_view subject, std::string_view mode) noexcept {
  return FirstDisallowed(subject, mode) == 0 ? -1 : 0;
}

}  // namespace kalvosh
