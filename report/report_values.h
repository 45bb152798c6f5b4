// The report's values as it writes them: the local date and time, each from a clock reading of
// its own made through the guarded system call, and numbers written at the console cursor.
#ifndef KALVOSH_REPORT_REPORT_VALUES_H_
#define KALVOSH_REPORT_REPORT_VALUES_H_

#include <string>

namespace kalvosh {

// The local date as MM-DD-YYYY (10 characters), from one clock reading. Empty when memory for
// the text cannot be had.
std::string DateText() noexcept;

// The local time as hh:mm:ss on the 24-hour clock (8 characters), from one clock reading of its
// own. Empty when memory for the text cannot be had.
std::string TimeText() noexcept;

// Writes NumberText(value, 7) at the console cursor, without a line end. Allocates nothing.
void WriteNumber(long double value) noexcept;

}  // namespace kalvosh

#endif  // KALVOSH_REPORT_REPORT_VALUES_H_
