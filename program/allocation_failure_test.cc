// A whole run of the program on an in-memory console with memory running out at each of its
// allocations in turn, and at all of them: every run ends normally with exit code 0, writes the
// report with at most the pieces that may come out empty left out, and gives back everything it
// took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/testing/reference.h"
#include "platform/standin/standin.h"
#include "platform/testing/allocation_hook.h"
#include "program/startup.h"
#include "report/report.h"
#include "report/testing/clock.h"
#include "report/testing/expected_report.h"

namespace kalvosh {
namespace {

constexpr char kPaint = '~';
constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr int kReportLines = 21;

// What one run left behind.
struct RunResult {
  UINT exit_code = 0;
  long allocations = 0;           // asked for during the run, a refused one included
  bool refused = false;           // whether the allocation to refuse came
  std::vector<std::string> rows;  // each row of the screen up to its first painted cell
  COORD cursor{};
  long blocks_kept = 0;  // operator new blocks still held after the world is gone
  int global_blocks = 0;
  int tls_slots = 0;
  int open_handles = 0;
};

enum class Memory { kFailNth, kNoneLeft };

// A run of the program with the k-th allocation refused (k = 0: none), or with every one
// refused. The world (console, clock) is built before the hook counts: only the run's own
// allocations, the in-memory system's during its calls included, are tried.
RunResult RunProgram(Memory memory, long k) {
  RunResult run;
  // Room for the rows before counting, so that only what the run keeps shows.
  run.rows.resize(kHeight);
  for (std::string& row : run.rows) row.reserve(kWidth);
  const long live_before = testing::LiveAllocations();
  {
    standin::System system;
    standin::ScopedSystem scope(system);
    standin::ScreenBuffer& screen = system.MakeConsole(kWidth, kHeight);
    screen.Fill(kPaint, 0x1E);
    system.clock = [] { return testing::At(2024, 3, 5, 21, 5, 7); };
    if (memory == Memory::kNoneLeft) {
      testing::OutOfMemory none_left;
      run.exit_code = ConsoleRun();
    } else {
      testing::FailNthAllocation fail(k);
      run.exit_code = ConsoleRun();
      run.allocations = fail.made();
      run.refused = fail.refused();
    }
    for (int y = 0; y < kHeight; ++y) {
      const std::string row = screen.Row(y);
      run.rows[y].assign(row, 0, row.find(kPaint));
    }
    run.cursor = screen.cursor();
    run.global_blocks = system.live_blocks();
    run.tls_slots = system.live_tls_slots();
    run.open_handles = system.open_handles();
  }
  run.blocks_kept = testing::LiveAllocations() - live_before;
  return run;
}

bool OneOf(const std::string& line, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), line) != allowed.end();
}

// The report as it may come out when memory runs short: the date, the time and the rule may be
// empty (and the time written whole when its first five characters cannot be had), and a case
// whose texts cannot be copied runs the check on empty texts in their place.
void ExpectAllowedReport(const RunResult& run) {
  ASSERT_EQ(run.exit_code, 0u);
  const std::string placeholder = testing::ExpectedReportLines().front();
  const std::string title = placeholder.substr(0, placeholder.find("##-##-####"));
  std::vector<std::string> titles;
  for (const std::string date : {"03-05-2024", ""}) {
    for (const std::string time : {"21:05", "21:05:07", ""}) {
      titles.push_back(title + date + ("  " + time));
    }
  }
  EXPECT_PRED2(OneOf, run.rows[0], titles);
  EXPECT_PRED2(OneOf, run.rows[1], (std::vector<std::string>{std::string(74, '-'), ""}));
  EXPECT_EQ(run.rows[2], "");
  const auto cases = ReportCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> lines;
    for (const std::string_view subject : {cases[i].subject, std::string_view()}) {
      for (const std::string_view mode : {cases[i].mode, std::string_view()}) {
        const bool allowed = testing::ReferenceFirstDisallowed(subject, mode) == 0;
        lines.push_back(std::string(cases[i].label) + (allowed ? "-1 " : " 0 "));
      }
    }
    EXPECT_PRED2(OneOf, run.rows[3 + i], lines) << "case " << i + 1;
  }
  for (int y = kReportLines; y < kHeight; ++y) EXPECT_EQ(run.rows[y], "") << "row " << y;
  EXPECT_EQ(run.cursor.X, 0);
  EXPECT_EQ(run.cursor.Y, kReportLines);
}

void ExpectNothingKept(const RunResult& run) {
  EXPECT_EQ(run.blocks_kept, 0);
  EXPECT_EQ(run.global_blocks, 0);
  EXPECT_EQ(run.tls_slots, 0);
  EXPECT_EQ(run.open_handles, 0);
}

TEST(AllocationFailureTest, FullReportWithMemoryToSpare) {
  const RunResult run = RunProgram(Memory::kFailNth, 0);
  ExpectAllowedReport(run);
  ExpectNothingKept(run);
  EXPECT_EQ(run.rows[0], testing::ExpectedTitle("03-05-2024", "21:05"));
  EXPECT_EQ(run.rows[1], std::string(74, '-'));
  EXPECT_GT(run.allocations, 0) << "the rule at least takes memory";
}

TEST(AllocationFailureTest, EachAllocationRefusedInTurn) {
  const long allocations = RunProgram(Memory::kFailNth, 0).allocations;
  std::printf("a run makes %ld allocations; each refused in turn\n", allocations);
  for (long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k << " of " << allocations << " refused");
    const RunResult run = RunProgram(Memory::kFailNth, k);
    EXPECT_TRUE(run.refused);
    ExpectAllowedReport(run);
    ExpectNothingKept(run);
  }
}

TEST(AllocationFailureTest, EveryAllocationRefused) {
  const RunResult run = RunProgram(Memory::kNoneLeft, 0);
  ExpectAllowedReport(run);
  ExpectNothingKept(run);
  EXPECT_EQ(run.rows[1], "") << "no memory for the rule";
}

}  // namespace
}  // namespace kalvosh
