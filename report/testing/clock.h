// Test support: clock readings to order.
#ifndef KALVOSH_REPORT_TESTING_CLOCK_H_
#define KALVOSH_REPORT_TESTING_CLOCK_H_

#include "platform/win32.h"

namespace kalvosh::testing {

// A clock reading of the given local date and time.
inline SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

}  // namespace kalvosh::testing

#endif  // KALVOSH_REPORT_TESTING_CLOCK_H_
