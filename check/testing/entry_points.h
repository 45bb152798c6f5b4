// Test support: every way to ask the check about a subject and a mode, each by name, so that a
// test or a fuzz target can hold them all to one answer: the calls of check/kalvosh.h (through
// the dispatch, and through a CompiledMode), and each scan kernel by name, as a scan of the
// mode's set and as its whole check. Kernels the processor cannot run are left out.
#ifndef KALVOSH_CHECK_TESTING_ENTRY_POINTS_H_
#define KALVOSH_CHECK_TESTING_ENTRY_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"

namespace kalvosh::testing {

struct EntryPoint {
  std::string name;
  // FirstDisallowed's answer as this entry gives it. An entry that only says yes or no (KALVOSH)
  // gives 0 for -1 (every byte allowed), 1 for 0, and something no answer can be for any other
  // value; compare it with Expected().
  std::function<std::size_t(std::string_view subject, std::string_view mode)> answer;
  bool yes_or_no = false;

  // What this entry should give where FirstDisallowed is `first_disallowed`.
  std::size_t Expected(std::size_t first_disallowed) const {
    return yes_or_no ? std::size_t{first_disallowed != 0} : first_disallowed;
  }
};

inline std::size_t YesOrNo(std::int16_t verdict) {
  return verdict == -1 ? 0 : verdict == 0 ? 1 : std::numeric_limits<std::size_t>::max();
}

inline std::vector<EntryPoint> EntryPoints() {
  std::vector<EntryPoint> entries = {
      {"FirstDisallowed", [](auto s, auto m) { return FirstDisallowed(s, m); }},
      {"KALVOSH", [](auto s, auto m) { return YesOrNo(KALVOSH(s, m)); }, true},
      {"CompiledMode::FirstDisallowed",
       [](auto s, auto m) { return CompiledMode(m).FirstDisallowed(s); }},
      {"CompiledMode::KALVOSH", [](auto s, auto m) { return YesOrNo(CompiledMode(m).KALVOSH(s)); },
       true},
  };
  for (const ScanKernel& kernel : ScanKernels()) {
    if (!kernel.supported) continue;
    const ScanFunction scan = kernel.scan;
    entries.push_back({std::string(kernel.name) + " scan", [scan](auto s, auto m) {
                         const std::size_t index = scan(AllowedSet(m), s);
                         return index == s.size() ? 0 : index + 1;
                       }});
    const CheckFunction check = kernel.check;
    entries.push_back({std::string(kernel.name) + " check",
                       [check](auto s, auto m) { return CheckTexts(check, s, m); }});
  }
  return entries;
}

}  // namespace kalvosh::testing

#endif  // KALVOSH_CHECK_TESTING_ENTRY_POINTS_H_
