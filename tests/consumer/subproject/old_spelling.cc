// The headers named as they were before they lay under kalvosh/, from include/kalvosh.
#include <check/kalvosh.h>
#include <text/value_text.h>

bool OldSpellingWorks() {
  return kalvosh::CompiledMode(".:/").FirstDisallowed("12-05-2024") == 3 &&
         kalvosh::DateText(2024, 3, 5) == "03-05-2024";
}
