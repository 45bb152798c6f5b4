// Test support: the report as it must appear, read from expected_report.txt, the one list of
// the report's lines that every test of the report compares with (the terminal tests read the
// same file). The digits of the date and time in the title are '#'.
#ifndef KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_
#define KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_

#include <string>
#include <vector>

namespace kalvosh::testing {

// The report's 21 lines.
const std::vector<std::string>& ExpectedReportLines();

// Lines 4 to 21 of the report: each case's label and value, ending in one blank.
const std::vector<std::string>& ExpectedCaseLines();

// The title line with the given date and time (the first line, its '#' digits filled in).
std::string ExpectedTitle(const std::string& date, const std::string& hours_minutes);

}  // namespace kalvosh::testing

#endif  // KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_
