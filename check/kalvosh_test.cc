#include "check/kalvosh.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "check/testing/reference.h"
#include "platform/testing/allocation_hook.h"

using namespace std::string_literals;

namespace kalvosh {
namespace {

struct Case {
  std::string subject;
  std::string mode;
  std::size_t first_disallowed;
};

void ExpectCase(const Case& c) {
  SCOPED_TRACE("subject '" + c.subject + "' mode '" + c.mode + "'");
  EXPECT_EQ(FirstDisallowed(c.subject, c.mode), c.first_disallowed);
  EXPECT_EQ(KALVOSH(c.subject, c.mode), c.first_disallowed == 0 ? -1 : 0);
  const CompiledMode compiled(c.mode);
  EXPECT_EQ(compiled.FirstDisallowed(c.subject), c.first_disallowed);
  EXPECT_EQ(compiled.KALVOSH(c.subject), c.first_disallowed == 0 ? -1 : 0);
}

// At compile time the check runs the scalar kernel; its answers are those of the run time.
static_assert(KALVOSH("0.2:4/6.8", ".:/") == -1);
static_assert(KALVOSH("", "") == -1);
static_assert(FirstDisallowed(" IVX-12 ", "R- ") == 6);
static_assert(CompiledMode("h").FirstDisallowed("89AbCdEfG") == 9);

TEST(KalvoshTest, ConstantEvaluationGivesTheRunTimeAnswers) {
  struct Call {
    std::string_view subject, mode;
    std::size_t at_compile_time;
  };
  static constexpr auto kZero = std::string_view(
      "1\0"
      "2",
      3);
  static constexpr auto kHigh = std::string_view(
      "\xe9"
      "1\xff",
      3);
  constexpr auto call = [](std::string_view subject, std::string_view mode) {
    return Call{subject, mode, FirstDisallowed(subject, mode)};
  };
  constexpr Call kCalls[] = {
      call("0.2.4.6.8", ""), call("23456789", "O"),
      call("AbCdEfGh", "H"), call(kZero, kZero.substr(1, 1)),
      call(kHigh, "\xe9"),   call(kHigh, "D\xe9\xff"),
      call("IiVvXxL", "r"),
  };
  for (const Call& c : kCalls) {
    EXPECT_EQ(c.at_compile_time, FirstDisallowed(c.subject, c.mode)) << c.subject << " " << c.mode;
  }
}

// The cases that the C and Python tests share, by their group.
struct SharedCase {
  std::string_view group;
  Case c;
};

#define KALVOSH_CHECK_CASE(group, subject, mode, first_disallowed)                  \
  {#group,                                                                          \
   {std::string(subject, sizeof(subject) - 1), std::string(mode, sizeof(mode) - 1), \
    first_disallowed}},
const SharedCase kSharedCases[] = {
#include "check/testing/check_cases.inc"
};
#undef KALVOSH_CHECK_CASE

void ExpectSharedCases(std::string_view group) {
  int count = 0;
  for (const SharedCase& shared : kSharedCases) {
    if (shared.group != group) continue;
    ExpectCase(shared.c);
    ++count;
  }
  EXPECT_GT(count, 0) << "no case of the group " << group;
}

TEST(KalvoshTest, ReportCases) { ExpectSharedCases("report"); }

TEST(KalvoshTest, ModeLetters) { ExpectSharedCases("mode_letters"); }

TEST(KalvoshTest, ZeroAndHighBytesAreOrdinaryCharacters) { ExpectSharedCases("bytes"); }

TEST(KalvoshTest, OnlyAsciiModeLettersFold) {
  // No byte but D, d, O, o, H, h, R, r selects a digit set; the code page 437 letters that fold
  // to other capitals (and bytes such as 0xC4, a D in other code pages) are ordinary extras.
  for (int b = 0; b < 256; ++b) {
    const std::string mode(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    const bool lettered = std::string("DdOoHhRr").find(static_cast<char>(b)) != std::string::npos;
    // An unlettered one-byte mode allows its own byte. A mode letter is no member of its own
    // digit set (H and h included: the hexadecimal letters stop at F), so it is refused.
    EXPECT_EQ(FirstDisallowed(mode, mode), lettered ? 1u : 0u);
  }
}

TEST(KalvoshTest, AgreesWithJoinedTextScanOnGeneratedTexts) {
  std::mt19937 rng(20261214);
  // Bytes drawn mostly from those that matter (digits, mode letters, separators), with zero and
  // high bytes among them, and sometimes from all 256.
  const std::string pool = "0123456789abcdefABCDEFGgIiVvXxLMDdOoHhRr .:/-+\0\x7f\x80\x81\xa4\xff"s;
  auto byte = [&] {
    if (rng() % 4 == 0) return static_cast<char>(rng() % 256);
    return pool[rng() % pool.size()];
  };
  for (int i = 0; i < 200000; ++i) {
    std::string subject(rng() % 12, '\0');
    std::string mode(rng() % 5, '\0');
    for (char& c : subject) c = byte();
    for (char& c : mode) c = byte();
    // Bias subjects towards passing: mostly made of the allowed bytes.
    if (i % 2 == 0 && !subject.empty()) {
      const std::string allowed = mode + "0123456789IiVvXx";
      for (char& c : subject) c = allowed[rng() % allowed.size()];
    }
    const std::size_t expected = testing::ReferenceFirstDisallowed(subject, mode);
    ASSERT_EQ(FirstDisallowed(subject, mode), expected)
        << "subject size " << subject.size() << " mode size " << mode.size();
    ASSERT_EQ(CompiledMode(mode).FirstDisallowed(subject), expected);
  }
}

TEST(KalvoshTest, AllocatesNothing) {
  const std::string subjects[] = {"", "12", std::string(100, '5'), std::string(1 << 16, '5')};
  const std::string modes[] = {"", "D", ".:/", "Dabcdefghijklmnopqrstuvwxyz"};
  const long before = testing::Allocations();
  for (const std::string& mode : modes) {
    const CompiledMode compiled(mode);
    for (const std::string& subject : subjects) {
      EXPECT_EQ(FirstDisallowed(subject, mode), 0u);
      EXPECT_EQ(compiled.FirstDisallowed(subject), 0u);
    }
  }
  EXPECT_EQ(testing::Allocations(), before);
}

TEST(KalvoshTest, EveryPositionIsReported) {
  // A long allowed subject with one bad byte at each position in turn.
  std::string subject(300, '7');
  for (std::size_t i = 0; i < subject.size(); ++i) {
    subject[i] = '8';
    ASSERT_EQ(FirstDisallowed(subject, "O"), i + 1);
    subject[i] = '7';
  }
  EXPECT_EQ(FirstDisallowed(subject, "O"), 0u);
}

}  // namespace
}  // namespace kalvosh
