#include "report/report_values.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <string>
#include <vector>

#include "console/testing/painted_console.h"
#include "platform/standin/standin.h"
#include "platform/testing/allocation_hook.h"
#include "report/guarded_call.h"
#include "report/testing/clock.h"
#include "text/value_text.h"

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
  standin::ScopedSystem scope_{system_};
};

TEST_F(ClockTest, DateAndTimeOfTheLocalClock) {
  SetNow(At(2024, 3, 5, 21, 5, 7));
  EXPECT_EQ(DateText(), "03-05-2024");
  EXPECT_EQ(TimeText(), "21:05:07");
  SetNow(At(12345, 1, 1, 0, 0, 0));
  EXPECT_EQ(DateText(), "01-01-2345");
  EXPECT_EQ(TimeText(), "00:00:00");
}

// The clock's fields are unsigned 16-bit words: those above 32767 are no negative numbers, and
// fields out of range are shown as the clock gives them, by their last two digits.
TEST_F(ClockTest, FieldsAreShownAsTheClockGivesThem) {
  struct Case {
    SYSTEMTIME now;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {At(54321, 13, 32, 24, 60, 61), "13-32-4321", "24:60:61"},
      {At(32768, 32768, 40000, 32769, 50001, 65535), "68-00-2768", "69:01:35"},
      {At(65535, 65535, 65535, 65535, 65535, 65535), "35-35-5535", "35:35:35"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    SetNow(c.now);
    EXPECT_EQ(DateText(), c.date);
    EXPECT_EQ(TimeText(), c.time);
  }
}

TEST_F(ClockTest, EachTextReadsTheClockOnceUnderTheGuard) {
  int readings = 0;
  system_.clock = [&] {
    ++readings;
    EXPECT_TRUE(TheCallLock().IsTaken());
    EXPECT_EQ(system_.error_mode, kGuardedErrorMode);
    return At(2024, 1, 2, 3, 4, 5);
  };
  system_.error_mode = 0x0004;
  system_.keep_log = true;
  DateText();
  TimeText();
  EXPECT_EQ(readings, 2);
  EXPECT_FALSE(TheCallLock().IsTaken());
  EXPECT_EQ(system_.error_mode, 0x0004u);  // put back after each reading

  std::vector<Call> calls;
  for (const auto& c : system_.log()) calls.push_back(c.call);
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

// The date and time fit in a string's own storage: they come out whole without heap memory.
TEST_F(ClockTest, DateAndTimeNeedNoHeapMemory) {
  SetNow(At(2024, 3, 5, 21, 5, 7));
  std::string date;
  std::string time;
  {
    testing::OutOfMemory no_memory;
    date = DateText();
    time = TimeText();
  }
  EXPECT_EQ(date, "03-05-2024");
  EXPECT_EQ(time, "21:05:07");
}

// The largest value of the 80-bit format, which every long double of 80 bits or more holds (on
// x86 it is LDBL_MAX; a 128-bit long double goes further, and its own largest is written as INF).
constexpr long double kLargest80 = 0x1.fffffffffffffffep+16383L;

TEST(WriteNumberTest, WritesTheSevenDigitTextAtTheCursor) {
  testing::PaintedConsole console(40, 2);
  const standin::ScreenBuffer& screen = console.screen();
  WriteNumber(-1);
  EXPECT_EQ(screen.cursor().X, 3);
  WriteNumber(0);
  EXPECT_EQ(screen.cursor().X, 6);
  WriteNumber(12345678);
  WriteNumber(-kLargest80);
  EXPECT_EQ(screen.Row(0), "-1  0  1.234568E+7 -1.189731E+4932 .....");
  EXPECT_EQ(screen.cursor().X, 35);
  EXPECT_EQ(screen.cursor().Y, 0);
}

// WriteNumber allocates nothing, even for the longest text (longer than a short string's
// inline room), and writes one piece.
TEST(WriteNumberTest, AllocatesNothing) {
  testing::PaintedConsole console(80, 4);
  ASSERT_EQ(NumberText(-kLargest80, 7).size(), 16u);
  const long before = testing::Allocations();
  WriteNumber(-kLargest80);
  EXPECT_EQ(testing::Allocations(), before);
  EXPECT_EQ(console.calls(Call::kWriteConsoleOutputA), 1);
}

}  // namespace
}  // namespace kalvosh
