#include "text/value_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/testing/allocation_hook.h"

namespace kalvosh {
namespace {

TEST(DateTimeTextTest, FieldsKeepTheirLeadingZeros) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {2024, 3, 5, 21, 5, 7, "03-05-2024", "21:05:07"},
      {2025, 1, 1, 0, 0, 0, "01-01-2025", "00:00:00"},
      {1999, 12, 31, 23, 59, 59, "12-31-1999", "23:59:59"},
      {2000, 10, 10, 12, 0, 9, "10-10-2000", "12:00:09"},  // year within the century 00
      {1066, 7, 9, 9, 9, 9, "07-09-1066", "09:09:09"},
      {905, 2, 28, 1, 2, 3, "02-28-0905", "01:02:03"},  // century 09
      {45, 4, 1, 6, 7, 8, "04-01-0045", "06:07:08"},    // century 00
      {9999, 11, 30, 13, 45, 30, "11-30-9999", "13:45:30"},
      {12345, 6, 7, 8, 9, 10, "06-07-2345", "08:09:10"},  // after 9999: the last two digits
      // Fields out of range are shown as given, by their last two digits; a negative one by its
      // magnitude (the year's century and its last two digits each).
      {2024, 13, 32, 24, 60, 61, "13-32-2024", "24:60:61"},
      {1999, 100, 0, 123, 99, 100, "00-00-1999", "23:99:00"},
      {-1, -2, -3, -4, -5, -6, "02-03-0001", "04:05:06"},
      {-905, -10, -31, -23, -59, -99, "10-31-0905", "23:59:99"},
      {-2024, -123, 1, 0, -100, -101, "23-01-2024", "00:00:01"},
      {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, "48-47-3648", "48:47:48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(DateText(c.year, c.month, c.day), c.date);
    EXPECT_EQ(TimeText(c.hour, c.minute, c.second), c.time);
  }
}

TEST(RepeatFirstCharTest, Texts) {
  EXPECT_EQ(RepeatFirstChar(74, "-"), std::string(74, '-'));
  EXPECT_EQ(RepeatFirstChar(3, "xyz"), "xxx");
  EXPECT_EQ(RepeatFirstChar(0, "-"), "");
  EXPECT_EQ(RepeatFirstChar(-5, "-"), "");
  EXPECT_EQ(RepeatFirstChar(2, ""), std::string(2, '\0'));
}

TEST(OutOfMemoryTest, TextsComeOutEmpty) {
  testing::OutOfMemory no_memory;
  EXPECT_EQ(RepeatFirstChar(74, "-"), "");
  EXPECT_GT(no_memory.refused(), 0);
}

}  // namespace
}  // namespace kalvosh
