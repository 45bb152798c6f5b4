// The terminal's answers to the two requests that find its cursor, picked out of its input.
//
// The program asks where the cursor stands (ESC [ 6 n) and, right behind it, for the primary
// device attributes (ESC [ c), which every terminal answers. A terminal answers in the order
// asked, so once the attributes' answer has come, the cursor's answer has come before it or
// never will: the wait ends on that event, not on a clock, as soon as the terminal has spoken.
// Everything else read from the input meanwhile is typed keys, and goes back in order.
//
// Nothing here changes terminal settings or handles signals: the scanner is a pure function of
// the bytes it is given, and the wait reads through an AnswerSource that the terminal face (or a
// test) supplies with the clock and the input. Both are async-signal-safe: fixed storage, no
// allocation.
#ifndef KALVOSH_PLATFORM_TERMINAL_TERMINAL_ANSWERS_H_
#define KALVOSH_PLATFORM_TERMINAL_TERMINAL_ANSWERS_H_

#include <time.h>

#include <cstddef>
#include <string_view>

namespace kalvosh::standin {

// The requests, written in one go.
inline constexpr std::string_view kCursorRequests = "\x1b[6n\x1b[c";

// Reads the answers out of a stream of bytes from a terminal's input:
//   the cursor position report  CSI row ; column R   (1 to 6 digits each, neither 0)
//   the device attributes       CSI ? params c       (digits and ';', at least one digit)
// where CSI is ESC [ as 7-bit terminals send it, or the 8-bit control 0x9B, alone or as UTF-8
// (C2 9B). Every other byte is typed, in the order it came, and so is a sequence that breaks off
// before it is an answer (an arrow key, Esc alone, ESC [ typed by hand, a report with a third
// number), together with the byte that broke it. A sequence that may still become an answer is
// held until it is known.
//
// Which report is the answer: a key can look like one (Shift+F3 is ESC [ 1 ; 2 R on xterm-like
// terminals), but the terminal's own report comes before its attributes' answer, so the last
// report before that answer is the terminal's, and any earlier one is typed, where it came. A
// terminal that answers the attributes first (a multiplexer that answers them itself) has its
// report taken as the first one after them. Once both are in, nothing is an answer.
//
// The scanner keeps at most kCapacity typed bytes; those beyond are read and dropped, so that
// the answers behind a long paste are still found.
class AnswerScanner {
 public:
  // The most typed bytes kept: a terminal's input queue takes at most 4095 (Linux's
  // N_TTY_BUF_SIZE less one), and all of them must fit back into it.
  static constexpr std::size_t kCapacity = 4095;

  // Takes the next byte.
  void Take(char c);
  // The end of the stream: a sequence still held is typed after all, and the last report is the
  // answer even without the attributes' answer.
  void Finish();
  // Appends bytes known to be typed (read once the answers are in), as far as they fit, and
  // drops the rest.
  void AddTyped(std::string_view bytes);
  // Forgets the typed bytes (once they are given back), and nothing else.
  void ClearTyped() {
    typed_size_ = 0;
    lost_ = false;
  }

  // The bytes that are no answer, in order; neither what is held nor the last report before the
  // attributes' answer (that is the answer, unless another comes) are among them.
  std::string_view typed() const { return {typed_, typed_size_}; }
  // Whether typed bytes were dropped for want of room (all of them from the first one on).
  bool lost() const { return lost_; }
  bool holding() const { return held_size_ > 0; }

  bool cursor_known() const { return cursor_known_; }
  // The cursor as last reported, 1-based; meaningful once cursor_known().
  long row() const { return row_; }
  long column() const { return column_; }
  // Whether the device attributes' answer has come.
  bool attributes_seen() const { return attributes_seen_; }
  // Whether both answers are in: the terminal has answered all it will.
  bool answered() const { return cursor_known_ && attributes_seen_; }
  // Whether any answer has come.
  bool any_answer() const { return cursor_known_ || attributes_seen_; }

 private:
  enum class State { kNone, kEscape, kUtf8Lead, kBracket, kRow, kColumn, kAttributes };
  static constexpr int kMaxDigits = 6;
  static constexpr std::size_t kMaxHeld = 64;

  // Whether `c` continues the held sequence; completes an answer when it ends one.
  bool Continue(char c);
  void Release();  // the held sequence is typed
  void Start(char c);
  void Hold(State state, char c);
  void Type(const char* bytes, std::size_t n);
  void ReportEnded();
  void TypeLastReport();  // the report kept aside is no answer

  State state_ = State::kNone;
  long numbers_[2] = {0, 0};
  int digits_ = 0;
  bool cursor_known_ = false;
  bool attributes_seen_ = false;
  long row_ = 0;
  long column_ = 0;
  // The last report before the attributes' answer, kept aside until that answer shows whether
  // it was the last (report_size_ 0: none), and the place among the typed bytes where it came
  // (kCapacity: beyond what is kept).
  char report_[kMaxHeld];
  std::size_t report_size_ = 0;
  std::size_t report_at_ = 0;
  std::size_t held_size_ = 0;
  std::size_t typed_size_ = 0;
  bool lost_ = false;
  char held_[kMaxHeld];
  char typed_[kCapacity];
};

// The terminal's input as the wait sees it; the terminal face reads a real one.
class AnswerSource {
 public:
  // A monotonic clock, in milliseconds.
  virtual long NowMillis() = 0;
  // Waits at most `millis` for input; false when none came in that time, and when the input is
  // gone (a hang-up). True also when a signal cut the wait short.
  virtual bool WaitForInput(long millis) = 0;
  // How many bytes can be read without waiting, those already on their way included; -1 when
  // the input is gone (a hang-up).
  virtual long Waiting() = 0;
  // Reads one byte; false at the end of the input or on an error.
  virtual bool Read(char& c) = 0;
  // Whether bytes can be put back into the input (Linux refuses TIOCSTI with
  // dev.tty.legacy_tiocsti=0 to a process without CAP_SYS_ADMIN).
  virtual bool CanGiveBack() = 0;
  // Puts bytes back at the end of the input, in order, as if typed again.
  virtual void GiveBack(std::string_view bytes) = 0;

 protected:
  ~AnswerSource() = default;
};

// A reading of the monotonic clock in whole milliseconds (the rest dropped), as NowMillis gives
// it; and a wait of `millis` (0 or more) as ppoll takes it.
inline long MillisOf(const timespec& t) {
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
inline timespec WaitOf(long millis) {
  timespec wait{};
  wait.tv_sec = millis / 1000;
  wait.tv_nsec = millis % 1000 * 1000000;
  return wait;
}

// How long the answers are awaited. Before the report is drawn: while nothing at all has come,
// long enough for a loaded machine or a slow remote link (tmux with 50 panes starting at once
// answers in 150 ms, a few in 400 ms); once one answer is in, the other comes right behind it
// (the terminal wrote both at once), so the wait for it is short. An answer still owed then is
// taken out of the input at the end of the process, as long as it comes within `late` of the
// requests (the first) or `late_second` of the first answer (the second): it is awaited until
// then, and what came earlier is read at once.
struct AnswerTimes {
  long first = 2000;        // from the requests, for the first answer
  long after_first = 250;   // from the first answer, for the second
  long late = 3000;         // from the requests, for an answer owed at the end
  long late_second = 1000;  // from the first answer, for the second owed at the end
};

// When the requests went out and when the first answer came in (-1: not yet), as NowMillis
// reads them.
struct AnswerClock {
  long asked = 0;
  long first_answer = -1;
};

// Reads the answers from `source` into `scanner`, byte by byte and no further than the last
// answer (what follows stays unread), until both are in, the wait set by `times.first` and
// `times.after_first` has passed, or the input is gone. Once the attributes' answer is in, the
// cursor's report is taken only from what has come already. True when both are in.
bool ReadAnswers(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock,
                 const AnswerTimes& times);

// At the end of the process: answers still owed are read out of the input, those that have come
// and those that come within the `late` bounds; then the typed bytes go back (GiveBackTyped).
void SettleAnswers(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock,
                   const AnswerTimes& times);

// Puts the typed bytes back into the input ahead of what else waits there: what waits is read
// first and goes back behind them, so the keys come out in the order they were typed, the first
// kCapacity of them (what the input holds; the rest is dropped). Where bytes cannot be given
// back, what waits is left alone and the typed bytes are lost.
void GiveBackTyped(AnswerSource& source, AnswerScanner& scanner);

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_TERMINAL_TERMINAL_ANSWERS_H_
