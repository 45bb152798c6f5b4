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

TEST(KalvoshTest, ReportCases) {
  const Case cases[] = {
      {"", "D", 0},           {"", ".:/", 0},
      {"0123456789", "d", 0}, {"0123456789", ".:/", 0},
      {"0.2.4.6.8", "", 2},   {"0.2.4.6.8", ".", 0},
      {"0.2:4/6.8", "", 2},   {"0.2:4/6.8", ".:/", 0},
      {"23456789", "O", 7},   {"01234567", "o", 0},
      {"AbCdEfGh", "H", 7},   {"89AbCdEf", "h", 0},
      {"IVX", "", 1},         {"IVX", "R", 0},
      {"I V X", "R", 2},      {"i v x", "r ", 0},
      {"iivxiiii", "r", 0},   {" IVX-12 ", "R- ", 6},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(KalvoshTest, ModeLetters) {
  const Case cases[] = {
      // A mode letter admits itself only where its digit set holds it.
      {"D", "D", 1},
      {"R", "R", 1},
      {"d", "h", 0},
      // Only the first character is a mode letter.
      {" D7", " D", 0},
      {"d", " D", 1},
      {"D9", "DD", 0},
      {"G", "HG", 0},
      {"g", "HG", 1},
      // The first character of an unlettered mode is taken as written.
      {"x9", "x", 0},
      {"X", "x", 1},
      // A one-character lettered mode has no extra characters.
      {"7", "D", 0},
      {"7", "o", 0},
      {"8", "o", 1},
      {"o", "o", 1},
      // Hexadecimal in both cases, nothing beyond F.
      {"AbCdEf", "H", 0},
      {"aBcDeF", "H", 0},
      {"0x1F", "H", 2},
      {"0x1F", "Hx", 0},
      {"0X1F", "Hx", 2},
      // Roman digits are I, V and X only, in any order or repetition.
      {"XIV", "R", 0},
      {"IIII", "R", 0},
      {"VX", "R", 0},
      {"XL", "R", 2},
      {"MCM", "R", 1},
      {"12", "R", 1},
      // Duplicates and order of the extra characters do not matter.
      {"1.2:3", ":..:", 0},
      {"1.2:3", "..::", 0},
      // Nothing after the first disallowed byte counts.
      {"1a\xff", "", 2},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(KalvoshTest, ZeroAndHighBytesAreOrdinaryCharacters) {
  const Case cases[] = {
      {"1\0"s
       "2",
       "", 2},
      {"1\0"s
       "2",
       "\0"s, 0},
      {"1\0"s
       "2",
       "D\0"s, 0},
      {"\0"s, "D"s, 1},
      // A zero byte as first mode byte is no mode letter: it and the decimal digits are allowed.
      {"\0"s
       "5",
       "\0"s, 0},
      {"\xe9"
       "1",
       "\xe9", 0},
      {"\xe9", "D\xe9", 0},
      {"\xe9", "D", 1},
  };
  for (const Case& c : cases) ExpectCase(c);
}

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
