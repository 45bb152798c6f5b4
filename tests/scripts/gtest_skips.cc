// gtest_skips: GoogleTest cases that skip themselves, with a reason and without, for the test
// of scripts/ctest-summary.py (scripts_test.py summary), which runs them through CTest as the
// tree's own GoogleTest cases are run. It is no test of the tree: the tree's CTest run does not
// run it.
#include <gtest/gtest.h>

TEST(Skips, WithReason) { GTEST_SKIP() << "no terminal here"; }

TEST(Skips, WithReasonOnTwoLines) { GTEST_SKIP() << "no terminal here\nand no tmux"; }

TEST(Skips, WithoutReason) { GTEST_SKIP(); }

TEST(Skips, Passes) { SUCCEED(); }
