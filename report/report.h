// The self-test report of the digit-class check.
#ifndef KALVOSH_REPORT_REPORT_H_
#define KALVOSH_REPORT_REPORT_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace kalvosh {

// One built-in call of the check: the call as it is written in the report, and its texts.
struct ReportCase {
  std::string_view label;
  std::string_view subject;
  std::string_view mode;
};

// The eighteen cases, in the order the report shows them.
std::span<const ReportCase> ReportCases() noexcept;

// Writes the report through the console output operations: a title line stamped with the local
// date and time, a rule as long as the title, a blank line, and one line per case with the value
// that the check returned. Returns 0.
std::int32_t ReportMain() noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_REPORT_REPORT_H_
