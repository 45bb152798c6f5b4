/*
 * Builds the mode's set, then checks the subject against it with the chosen kernel.
 */
#include "check/kalvosh.h"

namespace kalvosh::internal {

std::size_t FirstDisallowedFast(std::string_view subject, std::string_view mode) noexcept {
  // An empty subject is always allowed, so the set is not built.
  if (subject.empty()) return 0;
  return CompiledMode(mode).FirstDisallowed(subject);
}

}  // namespace kalvosh::internal
