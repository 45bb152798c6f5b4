#include "report/value_text.h"

#include <gtest/gtest.h>

#include "report/guarded_call.h"
#include "report/testing/clock.h"
#include "report/testing/failing_new.h"
#include "standin.h"

namespace kalvosh {
namespace {

using standin::Call;

using testing::At;

class ClockTest : public ::testing::Test {
 protected:
  void SetNow(SYSTEMTIME t) {
    system_.clock = [t] { return t; };
  }
  standin::System system_;
  // Declared after system_, so it is built after the system it installs and destroyed before it.
  standin::ScopedSystem scope_{system_};
};

TEST_F(ClockTest, DateAndTimeTexts) {
  struct Case {
    SYSTEMTIME now;
    const char* date;
    const char* time;
  };
  // Each year is split into century and rest: 905 gives 905/100 = 9, written "09", and 905%100 =
  // 5, written "05", so the year reads "0905".
  const Case cases[] = {
      {At(2024, 3, 5, 21, 5, 7), "03-05-2024", "21:05:07"},
      {At(2025, 1, 1, 0, 0, 0), "01-01-2025", "00:00:00"},
      {At(1999, 12, 31, 23, 59, 59), "12-31-1999", "23:59:59"},
      {At(2000, 10, 10, 12, 0, 9), "10-10-2000", "12:00:09"},  // year within the century 00
      {At(1066, 7, 9, 9, 9, 9), "07-09-1066", "09:09:09"},
      {At(905, 2, 28, 1, 2, 3), "02-28-0905", "01:02:03"},  // century 09
      {At(45, 4, 1, 6, 7, 8), "04-01-0045", "06:07:08"},    // century 00
      {At(9999, 11, 30, 13, 45, 30), "11-30-9999", "13:45:30"},
  };
  for (const Case& c : cases) {
    SetNow(c.now);
    EXPECT_EQ(DateText(), c.date);
    EXPECT_EQ(TimeText(), c.time);
  }
}

TEST_F(ClockTest, YearsAfter9999KeepTheirLastTwoCenturyDigits) {
  // 12345/100 = 123, and PutTwoDigits keeps 123/10%10 = 2 and 123%10 = 3, giving "23"; then
  // 12345%100 = 45 gives "2345".
  SetNow(At(12345, 6, 7, 8, 9, 10));
  EXPECT_EQ(DateText(), "06-07-2345");
}

TEST_F(ClockTest, EachTextReadsTheClockOnceUnderTheGuard) {
  int readings = 0;
  system_.clock = [&] {
    ++readings;
    EXPECT_TRUE(TheCallLock().IsTaken());
    EXPECT_EQ(system_.error_mode, kGuardedErrorMode);
    return At(2024, 1, 2, 3, 4, 5);
  };
  // A mode unlike kGuardedErrorMode, so the final check can tell that it was put back.
  system_.error_mode = 0x0004;
  DateText();
  TimeText();
  EXPECT_EQ(readings, 2);
  EXPECT_FALSE(TheCallLock().IsTaken());
  EXPECT_EQ(system_.error_mode, 0x0004u);  // put back after each reading

  std::vector<Call> calls;
  for (const auto& c : system_.log()) calls.push_back(c.call);
  // Each reading sits between two SetErrorMode calls: one sets the guarded mode, and Restore's
  // destructor makes the other.
  EXPECT_EQ(calls,
            (std::vector<Call>{Call::kSetErrorMode, Call::kGetLocalTime, Call::kSetErrorMode,
                               Call::kSetErrorMode, Call::kGetLocalTime, Call::kSetErrorMode}));
}

TEST_F(ClockTest, FloatingPointEnvironmentIsRestoredAroundTheReading) {
  const int before = std::fegetround();
  system_.clock = [] {
    std::fesetround(FE_TOWARDZERO);  // a system call that leaves the rounding changed
    return At(2024, 1, 2, 3, 4, 5);
  };
  TimeText();
  EXPECT_EQ(std::fegetround(), before);
}

TEST(RepeatFirstCharTest, Texts) {
  EXPECT_EQ(RepeatFirstChar(74, "-"), std::string(74, '-'));
  EXPECT_EQ(RepeatFirstChar(3, "xyz"), "xxx");
  EXPECT_EQ(RepeatFirstChar(0, "-"), "");
  EXPECT_EQ(RepeatFirstChar(-5, "-"), "");
  // An empty pattern repeats the byte 0, so the text has two characters and is not empty.
  EXPECT_EQ(RepeatFirstChar(2, ""), std::string(2, '\0'));
}

TEST(OutOfMemoryTest, TextsComeOutEmpty) {
  testing::OutOfMemory no_memory;
  // The 74 characters need heap memory, so the refused allocation makes MakeText catch bad_alloc
  // and return an empty text.
  EXPECT_EQ(RepeatFirstChar(74, "-"), "");
  EXPECT_GT(no_memory.refused(), 0);
}

}  // namespace
}  // namespace kalvosh
