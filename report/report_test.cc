#include "report/report.h"

#include <gtest/gtest.h>

#include "check/kalvosh.h"
#include "console/testing/painted_console.h"
#include "platform/testing/allocation_hook.h"
#include "report/testing/clock.h"
#include "report/testing/expected_report.h"

namespace kalvosh {
namespace {

constexpr char kPaint = '~';  // appears nowhere in the report
constexpr int kWidth = 80;

const std::vector<std::string>& kCaseLines = testing::ExpectedCaseLines();
using testing::At;

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    console_.system().clock = [] { return At(2024, 3, 5, 21, 5); };
  }

  std::vector<std::string> Lines() const { return console_.WrittenRows(); }

  testing::PaintedConsole console_{kWidth, 30, 0, 0, kPaint};
  standin::System& system_ = console_.system();
  standin::ScreenBuffer& screen_ = console_.screen();
};

TEST_F(ReportTest, WritesTheWholeReport) {
  EXPECT_EQ(ReportMain(), 0);
  std::vector<std::string> expected = testing::ExpectedReportLines();
  expected[0] = testing::ExpectedTitle("03-05-2024", "21:05");
  expected.resize(30);  // the rest of the screen untouched
  EXPECT_EQ(Lines(), expected);
  // A line end after the last case: the cursor waits at the start of line 22.
  EXPECT_EQ(screen_.cursor().X, 0);
  EXPECT_EQ(screen_.cursor().Y, 21);
}

TEST_F(ReportTest, CaseTableMatchesTheCheck) {
  int true_cases = 0;
  ASSERT_EQ(ReportCases().size(), 18u);
  for (const ReportCase& c : ReportCases()) {
    EXPECT_EQ(c.label.size(), 29u);
    // The label quotes the subject and the mode it calls the check with.
    const std::string quoted_subject = "'" + std::string(c.subject) + "'";
    const std::string quoted_mode = "'" + std::string(c.mode) + "'";
    EXPECT_EQ(c.label.substr(9, quoted_subject.size()), quoted_subject) << c.label;
    EXPECT_EQ(c.label.substr(22, quoted_mode.size()), quoted_mode) << c.label;
    if (KALVOSH(c.subject, c.mode) == -1) ++true_cases;
  }
  EXPECT_EQ(true_cases, 11);
}

TEST_F(ReportTest, TitleIs74CharactersForAnyFourDigitYear) {
  for (int year : {1000, 2000, 2024, 9999}) {
    testing::PaintedConsole console(kWidth, 30, 0, 0, kPaint);
    console.system().clock = [year] { return At(year, 1, 1, 0, 0); };
    ReportMain();
    EXPECT_EQ(console.Written(0).size(), 74u) << year;
    EXPECT_EQ(console.Written(1), std::string(74, '-'));
  }
}

TEST_F(ReportTest, DateAndTimeComeFromTwoReadingsMadeAsTheyAreWritten) {
  // The first reading is taken just before midnight, the second just after: the title shows the
  // earlier day with the later time. Each reading sees the pieces written before it.
  std::vector<std::string> seen;
  system_.clock = [&] {
    seen.push_back(console_.Written(0));
    return seen.size() == 1 ? At(2024, 12, 31, 23, 59) : At(2025, 1, 1, 0, 0);
  };
  ReportMain();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "KALVOSH%(2.0)  Check Character String for Digital Value  ");
  EXPECT_EQ(seen[1], "KALVOSH%(2.0)  Check Character String for Digital Value  12-31-2024  ");
  EXPECT_EQ(console_.Written(0), testing::ExpectedTitle("12-31-2024", "00:00"));
}

TEST_F(ReportTest, TwoRunsDifferOnlyInDateAndTime) {
  ReportMain();
  const std::vector<std::string> first = Lines();
  console_.Repaint();
  system_.clock = [] { return At(2031, 8, 9, 10, 11); };
  ReportMain();
  std::vector<std::string> second = Lines();
  EXPECT_EQ(second[0].substr(57), "08-09-2031  10:11");
  second[0] = first[0];
  EXPECT_EQ(first, second);
}

TEST_F(ReportTest, OutOfMemoryLeavesTheRuleEmptyAndGoesOn) {
  std::int32_t result = -1;
  {
    testing::OutOfMemory no_memory;
    result = ReportMain();
  }
  EXPECT_EQ(result, 0);
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines[0].size(), 74u);  // date and time need no heap memory
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  for (std::size_t i = 0; i < kCaseLines.size(); ++i) EXPECT_EQ(lines[3 + i], kCaseLines[i]);
  EXPECT_EQ(screen_.cursor().Y, 21);
}

}  // namespace
}  // namespace kalvosh
