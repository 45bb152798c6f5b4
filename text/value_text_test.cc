/*
 * Tests the value-to-text helpers: zero-padded date and time fields from a shared case table,
 * repetition of a text's first character, and empty results under testing::OutOfMemory.
 */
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
// Each entry of the included table expands into one Case initializer.
#define KALVOSH_DATE_TIME_CASE(year, month, day, hour, minute, second, date, time) \
  {year, month, day, hour, minute, second, date, time},
  const Case cases[] = {
#include "text/testing/date_time_cases.inc"
  };
#undef KALVOSH_DATE_TIME_CASE

  for (const Case& c : cases) {
    // Failures name the case by its expected date text.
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
  // An empty string's first char is its terminator, so two NULs are expected.
  EXPECT_EQ(RepeatFirstChar(2, ""), std::string(2, '\0'));
}

TEST(OutOfMemoryTest, TextsComeOutEmpty) {
  testing::OutOfMemory no_memory;
  EXPECT_EQ(RepeatFirstChar(74, "-"), "");
  // Checks that an allocation was refused, so the empty result comes from that refusal.
  EXPECT_GT(no_memory.refused(), 0);
}

}  // namespace
}  // namespace kalvosh
