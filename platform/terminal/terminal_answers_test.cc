// The answers to the cursor requests, read out of streams of typed keys and answers, and the wait
// for them on a terminal and a clock that the test plays.
#include "platform/terminal/terminal_answers.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace kalvosh::standin {
namespace {

using namespace std::string_literals;

struct Scanned {
  std::string typed;
  long row = 0, column = 0;  // 0: no cursor report
  bool attributes = false;
  std::string held;  // typed only once the stream ends

  bool operator==(const Scanned&) const = default;
};

void PrintTo(const Scanned& s, std::ostream* os) {
  *os << "typed " << testing::PrintToString(s.typed) << ", cursor " << s.row << ";" << s.column
      << (s.attributes ? ", attributes" : "") << ", held " << testing::PrintToString(s.held);
}

Scanned Scan(const std::string& stream) {
  AnswerScanner scanner;
  for (char c : stream) EXPECT_TRUE(scanner.Take(c));
  Scanned s;
  s.typed = scanner.typed();
  if (scanner.cursor_known()) {
    s.row = scanner.row();
    s.column = scanner.column();
  }
  s.attributes = scanner.attributes_seen();
  scanner.Finish();
  s.held = std::string(scanner.typed()).substr(s.typed.size());
  return s;
}

TEST(AnswerScanner, PicksTheAnswersOutOfTypedKeys) {
  struct Case {
    std::string stream;
    Scanned want;
  };
  const std::string da = "\x1b[?62;1;6c";
  const Case cases[] = {
      {"\x1b[5;3R" + da, {"", 5, 3, true, ""}},
      {"ab\x1b[2;1Rcd" + da, {"abcd", 2, 1, true, ""}},
      {"\x1b[24;80R\x1b[?1;2c", {"", 24, 80, true, ""}},
      {"\x1b[?c", {"\x1b[?c", 0, 0, false, ""}},
      // Only the second request answered: no cursor, and the terminal has said all it will.
      {da, {"", 0, 0, true, ""}},
      // Keys that start like an answer, broken off by the answer's own Esc or another byte.
      {"\x1b\x1b[2;1R" + da, {"\x1b", 2, 1, true, ""}},
      {"\x1b[\x1b[7;9R" + da, {"\x1b[", 7, 9, true, ""}},
      {"\x1b[A\x1b[1;5D\x1bOP\x1b[2;1R" + da, {"\x1b[A\x1b[1;5D\x1bOP", 2, 1, true, ""}},
      {"\x1b[1;\x1b[2;1R" + da, {"\x1b[1;", 2, 1, true, ""}},
      {"\x1b[?6\x1b[2;1R" + da, {"\x1b[?6", 2, 1, true, ""}},
      // No cursor report: empty or zero numbers, too many digits, a missing part.
      {"\x1b[;R\x1b[0;0R\x1b[12;R\x1b[1R\x1bx" + da,
       {"\x1b[;R\x1b[0;0R\x1b[12;R\x1b[1R\x1bx", 0, 0, true, ""}},
      {"\x1b[1234567;1R" + da, {"\x1b[1234567;1R", 0, 0, true, ""}},
      {"\x1b[999999;999999R", {"", 999999, 999999, false, ""}},
      // Only the first report is the answer; after the attributes nothing is one.
      {"\x1b[1;1R\x1b[1;2R" + da, {"\x1b[1;2R", 1, 1, true, ""}},
      {da + "\x1b[1;1R" + da, {"\x1b[1;1R" + da, 0, 0, true, ""}},
      // A stream that ends inside a possible answer holds it back until it is known.
      {"x\x1b[2", {"x", 0, 0, false, "\x1b[2"}},
      {"\x1b[2;1R\x1b[?6", {"", 2, 1, false, "\x1b[?6"}},
      {"\x1b", {"", 0, 0, false, "\x1b"}},
      // Zero bytes and bytes above 0x7F are keys like any other.
      {"\0\xff\x9b"s + da, {"\0\xff\x9b"s, 0, 0, true, ""}},
      // Attributes of any length up to the held limit (64 bytes).
      {"\x1b[?" + std::string(60, '1') + "c", {"", 0, 0, true, ""}},
      {"\x1b[?" + std::string(61, '1') + "c",
       {"\x1b[?" + std::string(61, '1') + "c", 0, 0, false, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.stream), c.want) << testing::PrintToString(c.stream);
  }
}

TEST(AnswerScanner, KeepsAtMostWhatTheInputQueueHolds) {
  AnswerScanner scanner;
  const std::string flood(AnswerScanner::kCapacity - 1, 'x');
  for (char c : flood) ASSERT_TRUE(scanner.Take(c));
  EXPECT_FALSE(scanner.full());
  EXPECT_TRUE(scanner.Take('\x1b'));  // held, and counted
  EXPECT_TRUE(scanner.full());
  EXPECT_FALSE(scanner.Take('['));
  EXPECT_EQ(scanner.AddTyped("more"), 0u);
  scanner.Finish();
  EXPECT_EQ(scanner.typed(), flood + "\x1b");
}

// The terminal's clock in milliseconds, and the waits handed to ppoll: nanoseconds carry into
// milliseconds and seconds at their bounds, and what is below a millisecond is dropped.
TEST(TerminalClock, MillisecondsToAndFromTheSystemsTime) {
  struct Reading {
    time_t seconds;
    long nanoseconds;
    long millis;
  };
  const Reading readings[] = {
      {0, 0, 0},    {0, 999999, 0},       {0, 1000000, 1},    {0, 999999999, 999},
      {1, 0, 1000}, {1, 999999999, 1999}, {2, 1000001, 2001}, {2000000, 1, 2000000000},
  };
  for (const Reading& r : readings) {
    timespec t{};
    t.tv_sec = r.seconds;
    t.tv_nsec = r.nanoseconds;
    EXPECT_EQ(MillisOf(t), r.millis) << r.seconds << " s " << r.nanoseconds << " ns";
  }
  struct Wait {
    long millis;
    time_t seconds;
    long nanoseconds;
  };
  const Wait waits[] = {
      {0, 0, 0},           {1, 0, 1000000},      {250, 0, 250000000},
      {999, 0, 999000000}, {1000, 1, 0},         {1001, 1, 1000000},
      {2000, 2, 0},        {2250, 2, 250000000}, {123456, 123, 456000000},
  };
  for (const Wait& w : waits) {
    const timespec t = WaitOf(w.millis);
    EXPECT_EQ(t.tv_sec, w.seconds) << w.millis << " ms";
    EXPECT_EQ(t.tv_nsec, w.nanoseconds) << w.millis << " ms";
    EXPECT_EQ(MillisOf(t), w.millis);  // and back
  }
}

// A terminal whose input receives bytes at given moments of a clock that moves only while the
// wait waits.
class PlayedTerminal final : public AnswerSource {
 public:
  struct Arrival {
    long at;
    std::string bytes;
  };
  explicit PlayedTerminal(std::vector<Arrival> arrivals, bool can_give_back = true)
      : arrivals_(arrivals.begin(), arrivals.end()), can_give_back_(can_give_back) {}

  long NowMillis() override { return now_; }
  bool WaitForInput(long millis) override {
    EXPECT_GT(millis, 0);
    ++waits_;
    Deliver();
    if (!input_.empty()) return true;
    if (hung_up_) return false;
    if (!arrivals_.empty() && arrivals_.front().at <= now_ + millis) {
      now_ = arrivals_.front().at;
      Deliver();
      return true;
    }
    now_ += millis;
    return false;
  }
  long Waiting() override {
    Deliver();
    return static_cast<long>(input_.size());
  }
  bool Read(char& c) override {
    if (input_.empty()) return false;
    c = input_.front();
    input_.erase(0, 1);
    return true;
  }
  bool CanGiveBack() override { return can_give_back_; }
  void GiveBack(std::string_view bytes) override {
    EXPECT_TRUE(can_give_back_);
    input_ += bytes;
  }

  void HangUp() { hung_up_ = true; }
  void Advance(long millis) { now_ += millis; }
  long now() const { return now_; }
  int waits() const { return waits_; }
  // What the next reader gets: the input now, then what arrives later.
  std::string Rest() {
    std::string rest = input_;
    for (const Arrival& a : arrivals_) rest += a.bytes;
    return rest;
  }

 private:
  void Deliver() {
    while (!arrivals_.empty() && arrivals_.front().at <= now_) {
      input_ += arrivals_.front().bytes;
      arrivals_.pop_front();
    }
  }

  std::deque<Arrival> arrivals_;
  std::string input_;
  long now_ = 0;
  int waits_ = 0;
  bool can_give_back_;
  bool hung_up_ = false;
};

const std::string kAnswers = "\x1b[3;7R\x1b[?62c";

TEST(ReadAnswers, EndsWhenTheTerminalHasAnsweredAndNoLater) {
  struct Case {
    std::vector<PlayedTerminal::Arrival> arrivals;
    long ended_at;
    bool answered;
    bool cursor;
  };
  const Case cases[] = {
      {{{0, kAnswers}}, 0, true, true},
      {{{5, kAnswers}}, 5, true, true},
      {{{100, kAnswers}}, 100, true, true},
      {{{500, kAnswers}}, 500, true, true},
      {{{1500, kAnswers}}, 1500, true, true},
      {{{1999, kAnswers}}, 1999, true, true},
      // Nothing at all: 2 s; the answers after that are owed.
      {{}, 2000, false, false},
      {{{2000, kAnswers}}, 2000, false, false},
      // The attributes alone: at once, without a cursor.
      {{{30, "\x1b[?1;2c"}}, 30, true, false},
      // The cursor without the attributes: a short wait more for them.
      {{{100, "\x1b[3;7R"}}, 350, false, true},
      {{{1900, "\x1b[3;7R"}, {2100, "\x1b[?62c"}}, 2100, true, true},
      // Split at slow moments, typed keys before, between and after.
      {{{10, "a\x1b[3"}, {400, ";7Rb\x1b[?6"}, {600, "2cc"}}, 600, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ended_at));
    PlayedTerminal terminal(c.arrivals);
    AnswerScanner scanner;
    EXPECT_EQ(ReadAnswers(terminal, scanner, terminal.NowMillis(), AnswerTimes{}), c.answered);
    EXPECT_EQ(terminal.now(), c.ended_at);
    EXPECT_EQ(scanner.cursor_known(), c.cursor);
    if (c.cursor) {
      EXPECT_EQ(scanner.row(), 3);
      EXPECT_EQ(scanner.column(), 7);
    }
  }
}

TEST(ReadAnswers, SplitAtEveryByteWithKeysAroundTheAnswers) {
  const std::string stream = "ab" + kAnswers + "cd";
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    PlayedTerminal terminal(
        {{40, stream.substr(0, split)}, {40 + static_cast<long>(split), stream.substr(split)}});
    AnswerScanner scanner;
    const bool answered = ReadAnswers(terminal, scanner, 0, AnswerTimes{});
    EXPECT_TRUE(answered);
    // Read up to the end of the answers and no further: the keys after them wait.
    EXPECT_EQ(scanner.typed(), "ab");
    EXPECT_EQ(terminal.Rest(), "cd");
    GiveBackTyped(terminal, scanner);
    EXPECT_EQ(terminal.Rest(), "abcd");
    EXPECT_EQ(scanner.typed(), "");
  }
}

TEST(ReadAnswers, AnInputThatIsGoneEndsTheWaitAtOnce) {
  PlayedTerminal terminal({});
  terminal.HangUp();
  AnswerScanner scanner;
  EXPECT_FALSE(ReadAnswers(terminal, scanner, 0, AnswerTimes{}));
  EXPECT_EQ(terminal.now(), 0);
}

TEST(ReadAnswers, AFloodOfKeysKeepsItsOrder) {
  // 4080 bytes typed around the answers, in bursts: all come back in order.
  const std::string before(2000, 'x'), after(2080, 'y');
  PlayedTerminal terminal({{1, before.substr(0, 700)},
                           {2, before.substr(700) + kAnswers + after.substr(0, 100)},
                           {3, after.substr(100)}});
  AnswerScanner scanner;
  EXPECT_TRUE(ReadAnswers(terminal, scanner, 0, AnswerTimes{}));
  GiveBackTyped(terminal, scanner);
  EXPECT_EQ(terminal.Rest(), before + after);
}

TEST(GiveBackTyped, WhereBytesCannotGoBackWhatWaitsIsLeftAlone) {
  PlayedTerminal terminal({{0, "ab" + kAnswers + "cd"}}, /*can_give_back=*/false);
  AnswerScanner scanner;
  EXPECT_TRUE(ReadAnswers(terminal, scanner, 0, AnswerTimes{}));
  GiveBackTyped(terminal, scanner);
  // The keys read with the answers are lost; those typed after them are still there.
  EXPECT_EQ(terminal.Rest(), "cd");
  EXPECT_EQ(scanner.typed(), "");
}

TEST(SettleAnswers, AnOwedAnswerIsTakenOutAtTheEndAndTheKeysGoBackInOrder) {
  struct Case {
    const char* name;
    std::vector<PlayedTerminal::Arrival> arrivals;  // from the requests at 0
    long end;                                       // when the process ends
    std::string rest;                               // what the shell reads next
    long settled_at;
  };
  const Case cases[] = {
      // Late: during the run, at the end, just within the brief wait, and too late.
      {"late, during the run", {{2500, "k" + kAnswers + "l"}}, 3000, "kl", 3000},
      {"late, at the end", {{3000, kAnswers}}, 3000, "", 3000},
      {"within the brief wait", {{3100, "k" + kAnswers}}, 3000, "k", 3100},
      {"too late", {{3300, "k" + kAnswers}}, 3000, "k" + kAnswers, 3250},
      // Typed during the wait, then the report; an answer split across the wait's end.
      {"split across the end of the wait",
       {{5, "a\x1b[3;"}, {2400, "7R\x1b[?62cb"}},
       3000,
       "ab",
       3000},
      {"the attributes owed after the cursor",
       {{5, "a\x1b[3;7Rb"}, {3200, "\x1b[?62cc"}},
       3000,
       "abc",
       3200},
      {"never", {{5, "a"}, {2500, "b"}}, 3000, "ab", 3250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedTerminal terminal(c.arrivals);
    AnswerScanner scanner;
    EXPECT_FALSE(ReadAnswers(terminal, scanner, 0, AnswerTimes{}));
    terminal.Advance(c.end - terminal.now());
    SettleAnswers(terminal, scanner, AnswerTimes{});
    EXPECT_EQ(terminal.now(), c.settled_at);
    EXPECT_EQ(terminal.Rest(), c.rest);
  }
}

}  // namespace
}  // namespace kalvosh::standin
