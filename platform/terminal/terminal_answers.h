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
//   the cursor position report  ESC [ row ; column R   (1 to 6 digits each, neither 0)
//   the device attributes       ESC [ ? params c       (digits and ';', at least one digit)
// Every other byte is typed, in the order it came, and so is a sequence that breaks off before
// it is an answer (an arrow key, Esc alone, ESC [ typed by hand), together with the byte that
// broke it. A sequence that may still become an answer is held until it is known. Only the first
// cursor report is the answer (a key can look like one: Shift+F3 is ESC [ 1 ; 2 R), and nothing
// after the attributes' answer is an answer.
class AnswerScanner {
 public:
  // The most bytes kept: a terminal's input queue holds at most 4095 (Linux's N_TTY_BUF_SIZE
  // less one), and all of them must fit back into it.
  static constexpr std::size_t kCapacity = 4095;

  // Takes the next byte. False once full (the byte is not taken).
  bool Take(char c);
  // The end of the stream: a sequence still held is typed after all.
  void Finish();
  // Appends bytes known to be typed (read once the answers are in), as far as they fit; returns
  // how many fitted.
  std::size_t AddTyped(std::string_view bytes);
  // Forgets the typed bytes (once they are given back), and nothing else.
  void ClearTyped() { typed_size_ = 0; }

  // The bytes that are no answer, in order; what is held is not among them.
  std::string_view typed() const { return {typed_, typed_size_}; }
  bool holding() const { return held_size_ > 0; }
  bool full() const { return typed_size_ + held_size_ >= kCapacity; }

  bool cursor_known() const { return cursor_known_; }
  // The cursor as reported, 1-based; meaningful once cursor_known().
  long row() const { return row_; }
  long column() const { return column_; }
  // Whether the device attributes' answer has come: the terminal has answered all it will.
  bool attributes_seen() const { return attributes_seen_; }

 private:
  enum class State { kNone, kEscape, kBracket, kRow, kColumn, kAttributes };
  static constexpr int kMaxDigits = 6;
  static constexpr std::size_t kMaxHeld = 64;

  // Whether `c` continues the held sequence; completes an answer when it ends one.
  bool Continue(char c);
  void Release();  // the held sequence is typed
  void Start(char c);

  State state_ = State::kNone;
  long numbers_[2] = {0, 0};
  int digits_ = 0;
  bool cursor_known_ = false;
  bool attributes_seen_ = false;
  long row_ = 0;
  long column_ = 0;
  std::size_t held_size_ = 0;
  std::size_t typed_size_ = 0;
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
  // How many bytes can be read without waiting, those already on their way included.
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

// How long the answers are awaited. While nothing at all has come, long enough for a loaded
// machine or a slow remote link (tmux with 50 panes starting at once answers in 150 ms, a few
// in 400 ms); a terminal that never answers is rare and mostly known by TERM. Once the cursor's
// answer is in, the attributes' answer comes right behind it (the terminal wrote both at once),
// so the wait for it is short. At the end of the process an answer still owed is awaited briefly.
struct AnswerTimes {
  long first = 2000;        // from the requests, for the cursor's answer
  long after_cursor = 250;  // from the cursor's answer, for the attributes'
  long owed_at_end = 250;   // at the end, for answers still owed
};

// Reads the answers from `source` into `scanner`, byte by byte and no further than the
// attributes' answer (what follows stays unread), until that answer is in, the wait set by
// `times` from `start` (a NowMillis reading) has passed, the scanner is full or the input is
// gone. True when the attributes' answer came.
bool ReadAnswers(AnswerSource& source, AnswerScanner& scanner, long start,
                 const AnswerTimes& times);

// At the end of the process: answers still owed get `times.owed_at_end` to come and are taken
// out of the input; then the typed bytes go back (GiveBackTyped).
void SettleAnswers(AnswerSource& source, AnswerScanner& scanner, const AnswerTimes& times);

// Puts the typed bytes back into the input ahead of what else waits there: what waits is read
// first and goes back behind them, so the keys come out in the order they were typed. Where
// bytes cannot be given back, what waits is left alone and the typed bytes are lost.
void GiveBackTyped(AnswerSource& source, AnswerScanner& scanner);

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_TERMINAL_TERMINAL_ANSWERS_H_
