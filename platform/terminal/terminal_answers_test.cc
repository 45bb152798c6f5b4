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
  std::string typed;         // once the stream has ended
  long row = 0, column = 0;  // 0: no cursor report
  bool attributes = false;
  bool holding = false;  // a possible answer held when the stream ended

  bool operator==(const Scanned&) const = default;
};

void PrintTo(const Scanned& s, std::ostream* os) {
  *os << "typed " << testing::PrintToString(s.typed) << ", cursor " << s.row << ";" << s.column
      << (s.attributes ? ", attributes" : "") << (s.holding ? ", holding" : "");
}

Scanned Scan(const std::string& stream) {
  AnswerScanner scanner;
  for (char c : stream) scanner.Take(c);
  Scanned s;
  if (scanner.cursor_known()) {
    s.row = scanner.row();
    s.column = scanner.column();
  }
  s.attributes = scanner.attributes_seen();
  s.holding = scanner.holding();
  scanner.Finish();
  s.typed = scanner.typed();
  return s;
}

const std::string kDa = "\x1b[?62;1;6c";

TEST(AnswerScanner, PicksTheAnswersOutOfTypedKeys) {
  struct Case {
    std::string stream;
    Scanned want;
  };
  const std::string da = kDa;
  const std::string c1 = "\x9b", utf8 = "\xc2\x9b";  // CSI as an 8-bit control
  const Case cases[] = {
      {"\x1b[5;3R" + da, {"", 5, 3, true}},
      {"ab\x1b[2;1Rcd" + da, {"abcd", 2, 1, true}},
      {"\x1b[24;80R\x1b[?1;2c", {"", 24, 80, true}},
      {"\x1b[?c", {"\x1b[?c", 0, 0, false}},
      // Only the second request answered: no cursor.
      {da, {"", 0, 0, true}},
      // Keys that start like an answer, broken off by the answer's own Esc or another byte.
      {"\x1b\x1b[2;1R" + da, {"\x1b", 2, 1, true}},
      {"\x1b[\x1b[7;9R" + da, {"\x1b[", 7, 9, true}},
      {"\x1b[A\x1b[1;5D\x1bOP\x1b[2;1R" + da, {"\x1b[A\x1b[1;5D\x1bOP", 2, 1, true}},
      {"\x1b[1;\x1b[2;1R" + da, {"\x1b[1;", 2, 1, true}},
      {"\x1b[?6\x1b[2;1R" + da, {"\x1b[?6", 2, 1, true}},
      // No cursor report: empty or zero numbers, a missing part, a third number, too many
      // digits in either number, a private marker (a report of another kind).
      {"\x1b[;R\x1b[0;0R\x1b[12;R\x1b[1R\x1bx" + da,
       {"\x1b[;R\x1b[0;0R\x1b[12;R\x1b[1R\x1bx", 0, 0, true}},
      {"\x1b[1;2;3R" + da, {"\x1b[1;2;3R", 0, 0, true}},
      {"\x1b[1234567;1R\x1b[1;1234567R" + da, {"\x1b[1234567;1R\x1b[1;1234567R", 0, 0, true}},
      {"\x1b[?1;2R\x1b[>1;2R" + da, {"\x1b[?1;2R\x1b[>1;2R", 0, 0, true}},
      {"\x1b[999999;999999R", {"", 999999, 999999, false}},
      // A key that looks like a report (Shift+F3) before the terminal's own: the last report
      // before the attributes' answer is the answer, the others are typed where they came.
      {"\x1b[1;2R\x1b[5;1R" + da, {"\x1b[1;2R", 5, 1, true}},
      {"a\x1b[1;2Rb\x1b[1;3Rc\x1b[5;1Rd" + da, {"a\x1b[1;2Rb\x1b[1;3Rcd", 5, 1, true}},
      // Once both answers are in, nothing is one.
      {"\x1b[2;1R" + da + "\x1b[1;1R" + da, {"\x1b[1;1R" + da, 2, 1, true}},
      // The attributes first (a multiplexer answering them itself): the next report is the
      // answer, and nothing after it is one; no second attributes' answer is awaited.
      {da + "\x1b[3;4R", {"", 3, 4, true}},
      {da + "x\x1b[3;4Ry\x1b[1;1R" + da, {"xy\x1b[1;1R" + da, 3, 4, true}},
      {da + da, {da, 0, 0, true}},
      // 8-bit introducers: CSI as one byte, or as UTF-8; either kind in either answer.
      {c1 + "5;3R" + c1 + "?62c", {"", 5, 3, true}},
      {utf8 + "5;3R" + utf8 + "?62c", {"", 5, 3, true}},
      {"a" + c1 + "5;3Rb\x1b[?62c", {"ab", 5, 3, true}},
      // ... and what only starts like one: a UTF-8 character led by C2, C2 and 9B broken off.
      {"\xc2\xa9" + c1 + "A\xc2\x1b[2;1R" + da, {"\xc2\xa9" + c1 + "A\xc2", 2, 1, true}},
      // Zero bytes and other bytes above 0x7F are keys like any other.
      {"\0\xff\x9b"s + da, {"\0\xff\x9b"s, 0, 0, true}},
      // Attributes of any length up to the held limit (64 bytes).
      {"\x1b[?" + std::string(60, '1') + "c", {"", 0, 0, true}},
      {"\x1b[?" + std::string(61, '1') + "c", {"\x1b[?" + std::string(61, '1') + "c", 0, 0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.stream), c.want) << testing::PrintToString(c.stream);
  }
}

TEST(AnswerScanner, HoldsEveryBeginningOfAnAnswerUntilItIsKnown) {
  // A stream that ends inside a possible answer, at every length: held, then typed at the end.
  const std::string c1 = "\x9b", utf8 = "\xc2\x9b";
  const std::string answers[] = {"\x1b[12;34R", c1 + "12;34R", utf8 + "12;34R", "\x1b[?62;22c",
                                 utf8 + "?62c"};
  for (const std::string& answer : answers) {
    for (std::size_t n = 1; n < answer.size(); ++n) {
      const std::string head = "x" + answer.substr(0, n);
      EXPECT_EQ(Scan(head), (Scanned{head, 0, 0, false, true})) << testing::PrintToString(head);
      // After a report, a beginning of the attributes' answer is held as well.
      EXPECT_EQ(Scan("\x1b[2;1R" + head), (Scanned{head, 2, 1, false, true}))
          << testing::PrintToString(head);
    }
  }
}

TEST(AnswerScanner, KeepsTheBeginningOfAFloodAndStillFindsTheAnswers) {
  const std::size_t capacity = AnswerScanner::kCapacity;
  std::string flood;
  for (int i = 0; flood.size() < 2 * capacity; ++i) flood += std::to_string(i) + " ";
  struct Case {
    std::string stream;
    std::string typed;
  };
  const std::string report = "\x1b[2;1R";
  const Case cases[] = {
      {flood.substr(0, capacity) + report + kDa, flood.substr(0, capacity)},
      {flood.substr(0, capacity + 1) + report + kDa, flood.substr(0, capacity)},
      {flood + report + kDa, flood.substr(0, capacity)},
      {report + flood + kDa, flood.substr(0, capacity)},
      // A report that turns out to be a key, in the middle of the flood: typed in its place.
      {flood.substr(0, 10) + report + flood.substr(10) + report + kDa,
       flood.substr(0, 10) + report + flood.substr(10, capacity - 10 - report.size())},
  };
  for (const Case& c : cases) {
    AnswerScanner scanner;
    for (char ch : c.stream) scanner.Take(ch);
    EXPECT_TRUE(scanner.answered());
    EXPECT_EQ(scanner.row(), 2);
    EXPECT_TRUE(scanner.typed() == c.typed) << c.stream.size() << " bytes";
    EXPECT_EQ(scanner.lost(), c.stream.size() - report.size() - kDa.size() > capacity);
    // Keys read after the answers are dropped too once one was: what goes back is a beginning.
    scanner.AddTyped("more");
    EXPECT_EQ(scanner.typed().size(), std::min(c.typed.size() + 4, capacity));
  }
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
    const long until = now_ + millis;
    if (!arrivals_.empty() && arrivals_.front().at <= until &&
        (hang_up_at_ < 0 || arrivals_.front().at <= hang_up_at_)) {
      now_ = arrivals_.front().at;
      Deliver();
      return true;
    }
    if (hang_up_at_ >= 0 && hang_up_at_ <= until) {
      now_ = hang_up_at_;
      Deliver();
      return false;
    }
    now_ = until;
    return false;
  }
  long Waiting() override {
    Deliver();
    return hung_up_ && input_.empty() ? -1 : static_cast<long>(input_.size());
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

  void HangUpAt(long at) { hang_up_at_ = at; }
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
    if (hang_up_at_ >= 0 && hang_up_at_ <= now_) hung_up_ = true;
  }

  std::deque<Arrival> arrivals_;
  std::string input_;
  long now_ = 0;
  int waits_ = 0;
  bool can_give_back_;
  bool hung_up_ = false;
  long hang_up_at_ = -1;
};

const std::string kAnswers = "\x1b[3;7R\x1b[?62c";

bool Read(PlayedTerminal& terminal, AnswerScanner& scanner, AnswerClock& clock) {
  return ReadAnswers(terminal, scanner, clock, AnswerTimes{});
}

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
      {{{2000, kAnswers}}, 2000, true, true},
      {{{2001, kAnswers}}, 2000, false, false},
      // The attributes alone: at once, the cursor owed.
      {{{30, "\x1b[?1;2c"}}, 30, false, false},
      {{{30, "\x1b[?1;2c"}, {40, "\x1b[3;7R"}}, 30, false, false},
      // The attributes first and the report right behind them.
      {{{30, "\x1b[?1;2c\x1b[3;7R"}}, 30, true, true},
      // The cursor without the attributes: a short wait more for them.
      {{{100, "\x1b[3;7R"}}, 350, false, true},
      {{{1900, "\x1b[3;7R"}, {2100, "\x1b[?62c"}}, 2100, true, true},
      // Split at slow moments, typed keys before, between and after.
      {{{10, "a\x1b[3"}, {400, ";7Rb\x1b[?6"}, {600, "2cc"}}, 600, true, true},
      // A look-alike key first: the wait for the second answer runs from the first report.
      {{{10, "\x1b[1;2R"}, {200, "\x1b[3;7R\x1b[?6c"}}, 200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ended_at));
    PlayedTerminal terminal(c.arrivals);
    AnswerScanner scanner;
    AnswerClock clock;
    EXPECT_EQ(Read(terminal, scanner, clock), c.answered);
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
    AnswerClock clock;
    EXPECT_TRUE(Read(terminal, scanner, clock));
    // Read up to the end of the answers and no further: the keys after them wait.
    EXPECT_EQ(scanner.typed(), "ab");
    EXPECT_EQ(terminal.Rest(), "cd");
    GiveBackTyped(terminal, scanner);
    EXPECT_EQ(terminal.Rest(), "abcd");
    EXPECT_EQ(scanner.typed(), "");
  }
}

TEST(ReadAnswers, AnInputThatIsGoneEndsTheWaitAtOnce) {
  // Gone from the start, or hung up during the wait with keys read before: the wait ends then,
  // without going round (a hung-up terminal is always ready for reading, with nothing to read).
  for (const long at : {0L, 300L}) {
    SCOPED_TRACE(at);
    PlayedTerminal terminal({{10, "a"}});
    terminal.HangUpAt(at);
    AnswerScanner scanner;
    AnswerClock clock;
    EXPECT_FALSE(Read(terminal, scanner, clock));
    EXPECT_EQ(terminal.now(), at);
    EXPECT_LE(terminal.waits(), 2);
    // At the end nothing more is awaited.
    SettleAnswers(terminal, scanner, clock, AnswerTimes{});
    EXPECT_EQ(terminal.now(), at);
  }
}

TEST(ReadAnswers, AFloodOfKeysKeepsItsOrder) {
  // 4080 bytes typed around the answers, in bursts: all come back in order.
  const std::string before(2000, 'x'), after(2080, 'y');
  PlayedTerminal terminal({{1, before.substr(0, 700)},
                           {2, before.substr(700) + kAnswers + after.substr(0, 100)},
                           {3, after.substr(100)}});
  AnswerScanner scanner;
  AnswerClock clock;
  EXPECT_TRUE(Read(terminal, scanner, clock));
  GiveBackTyped(terminal, scanner);
  EXPECT_EQ(terminal.Rest(), before + after);
}

TEST(ReadAnswers, APasteBeyondWhatTheInputHoldsKeepsItsBeginningAndNoAnswer) {
  // Pastes around the input's 4095 bytes, before the answers and split around them: the first
  // 4095 bytes come back in order, the answers never.
  std::string paste;
  for (int i = 0; paste.size() < 9000; ++i) paste += std::to_string(i) + " ";
  for (const std::size_t size : {4000UL, 4088UL, 4089UL, 4095UL, 4096UL, 8192UL}) {
    for (const std::size_t split : {size, size / 2}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, split at " << split);
      const std::string keys = paste.substr(0, size);
      PlayedTerminal terminal({{1, keys.substr(0, split) + kAnswers}, {2, keys.substr(split)}});
      AnswerScanner scanner;
      AnswerClock clock;
      EXPECT_TRUE(Read(terminal, scanner, clock));
      terminal.Advance(10);
      GiveBackTyped(terminal, scanner);
      EXPECT_TRUE(terminal.Rest() == keys.substr(0, AnswerScanner::kCapacity))
          << terminal.Rest().size() << " bytes back";
    }
  }
}

TEST(GiveBackTyped, WhereBytesCannotGoBackWhatWaitsIsLeftAlone) {
  PlayedTerminal terminal({{0, "ab" + kAnswers + "cd"}}, /*can_give_back=*/false);
  AnswerScanner scanner;
  AnswerClock clock;
  EXPECT_TRUE(Read(terminal, scanner, clock));
  GiveBackTyped(terminal, scanner);
  // The keys read with the answers are lost; those typed after them are still there.
  EXPECT_EQ(terminal.Rest(), "cd");
  EXPECT_EQ(scanner.typed(), "");
}

TEST(SettleAnswers, OwedAnswersAreTakenOutWithinTheirBoundsAndTheKeysGoBackInOrder) {
  struct Case {
    const char* name;
    std::vector<PlayedTerminal::Arrival> arrivals;  // from the requests at 0
    long end;                                       // when the process ends
    std::string rest;                               // what the shell reads next
    long settled_at;
  };
  const Case cases[] = {
      // Late: during the run, at the end, within the bound of 3 s, and too late.
      {"during the run", {{2500, "k" + kAnswers + "l"}}, 3000, "kl", 3000},
      {"during a long run", {{9000, "k" + kAnswers + "l"}}, 10000, "kl", 10000},
      {"at the end", {{3000, kAnswers}}, 3000, "", 3000},
      {"after the end, within 3 s", {{2500, "k" + kAnswers}}, 2010, "k", 2500},
      {"too late", {{3300, "k" + kAnswers}}, 2010, "k" + kAnswers, 3000},
      {"too late after a long run", {{5100, "k" + kAnswers}}, 5000, "k" + kAnswers, 5000},
      // Typed during the wait, then the report; an answer split across the wait's end.
      {"split across the end of the wait",
       {{5, "a\x1b[3;"}, {2400, "7R\x1b[?62cb"}},
       3000,
       "ab",
       3000},
      // The second answer owed: awaited up to 1 s after the first.
      {"the attributes 0.9 s after the cursor",
       {{5, "a\x1b[3;7Rb"}, {905, "\x1b[?62cc"}},
       300,
       "abc",
       905},
      {"the attributes 1.1 s after the cursor",
       {{5, "a\x1b[3;7Rb"}, {1105, "\x1b[?62cc"}},
       300,
       "ab\x1b[?62cc",
       1005},
      {"the cursor 0.6 s after the attributes",
       {{5, "a\x1b[?62c"}, {605, "b\x1b[3;7Rc"}},
       10,
       "abc",
       605},
      {"never", {{5, "a"}, {2500, "b"}}, 2010, "ab", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedTerminal terminal(c.arrivals);
    AnswerScanner scanner;
    AnswerClock clock;
    EXPECT_FALSE(Read(terminal, scanner, clock));
    terminal.Advance(c.end - terminal.now());
    SettleAnswers(terminal, scanner, clock, AnswerTimes{});
    EXPECT_EQ(terminal.now(), c.settled_at);
    EXPECT_EQ(terminal.Rest(), c.rest);
  }
}

}  // namespace
}  // namespace kalvosh::standin
