#include "platform/terminal/terminal_answers.h"

#include <algorithm>
#include <cstring>

namespace kalvosh::standin {

void AnswerScanner::Take(char c) {
  if (state_ != State::kNone) {
    if (Continue(c)) return;
    Release();
  }
  Start(c);
}

void AnswerScanner::Start(char c) {
  if (!answered()) {
    switch (c) {
      case '\x1b':
        Hold(State::kEscape, c);
        return;
      case '\x9b':
        Hold(State::kBracket, c);
        return;
      case '\xc2':
        Hold(State::kUtf8Lead, c);
        return;
      default:
        break;
    }
  }
  Type(&c, 1);
}

void AnswerScanner::Hold(State state, char c) {
  state_ = state;
  held_[0] = c;
  held_size_ = 1;
  numbers_[0] = numbers_[1] = 0;
  digits_ = 0;
}

void AnswerScanner::Type(const char* bytes, std::size_t n) {
  // Bytes beyond the room are dropped: what goes back is the keys' beginning, whole.
  const std::size_t kept = std::min(n, kCapacity - typed_size_);
  std::memcpy(typed_ + typed_size_, bytes, kept);
  typed_size_ += kept;
  if (kept < n) lost_ = true;
}

void AnswerScanner::Release() {
  Type(held_, held_size_);
  held_size_ = 0;
  state_ = State::kNone;
}

void AnswerScanner::ReportEnded() {
  row_ = numbers_[0];
  column_ = numbers_[1];
  const bool before_attributes = !attributes_seen_;
  cursor_known_ = true;
  if (before_attributes) {
    // The report before is typed after all; this one is kept aside, with its place among the
    // typed bytes, until the attributes' answer (or the end) shows it was the last.
    TypeLastReport();
    std::memcpy(report_, held_, held_size_);
    report_size_ = held_size_;
    report_at_ = typed_size_;  // kCapacity once the room is full: nothing of it is kept
  }
  held_size_ = 0;
  state_ = State::kNone;
}

void AnswerScanner::TypeLastReport() {
  if (report_size_ == 0) return;
  // Inserted at its place: the bytes after it move up, and those pushed beyond the room are lost.
  const std::size_t n = std::min(report_size_, kCapacity - report_at_);
  const std::size_t moved = std::min(typed_size_ - report_at_, kCapacity - report_at_ - n);
  std::memmove(typed_ + report_at_ + n, typed_ + report_at_, moved);
  std::memcpy(typed_ + report_at_, report_, n);
  if (typed_size_ + report_size_ > kCapacity) lost_ = true;
  typed_size_ = report_at_ + n + moved;
  report_size_ = 0;
}

bool AnswerScanner::Continue(char c) {
  if (held_size_ == kMaxHeld) return false;
  const bool digit = c >= '0' && c <= '9';
  switch (state_) {
    case State::kNone:
      return false;
    case State::kEscape:
      if (c != '[') return false;
      state_ = State::kBracket;
      break;
    case State::kUtf8Lead:
      if (c != '\x9b') return false;
      state_ = State::kBracket;
      break;
    case State::kBracket:
      if (digit) {
        state_ = State::kRow;
        numbers_[0] = c - '0';
        digits_ = 1;
      } else if (c == '?' && !attributes_seen_) {
        state_ = State::kAttributes;
        digits_ = 0;
      } else {
        return false;
      }
      break;
    case State::kRow:
    case State::kColumn: {
      long& number = numbers_[state_ == State::kRow ? 0 : 1];
      if (digit && digits_ < kMaxDigits) {
        number = number * 10 + (c - '0');
        ++digits_;
        break;
      }
      if (digits_ == 0 || number == 0) return false;
      if (c == ';' && state_ == State::kRow) {
        state_ = State::kColumn;
        digits_ = 0;
        break;
      }
      if (c != 'R' || state_ != State::kColumn) return false;
      held_[held_size_++] = c;
      ReportEnded();
      return true;
    }
    case State::kAttributes:
      if (digit) {
        ++digits_;
      } else if (c == 'c' && digits_ > 0) {
        attributes_seen_ = true;
        report_size_ = 0;  // the last report is the answer
        held_size_ = 0;
        state_ = State::kNone;
        return true;
      } else if (c != ';') {
        return false;
      }
      break;
  }
  held_[held_size_++] = c;
  return true;
}

void AnswerScanner::Finish() {
  if (state_ != State::kNone) Release();
  report_size_ = 0;  // the last report is the answer
}

void AnswerScanner::AddTyped(std::string_view bytes) { Type(bytes.data(), bytes.size()); }

namespace {

// Reads what has come, byte by byte up to the end of the answers, and notes when the first
// answer came. False when the input is gone.
bool ReadWaiting(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock, long& waiting) {
  waiting = source.Waiting();
  if (waiting < 0) return false;
  for (long n = waiting; n > 0 && !scanner.answered(); --n) {
    char c = 0;
    if (!source.Read(c)) return false;
    const bool first = !scanner.any_answer();
    scanner.Take(c);
    if (first && scanner.any_answer()) clock.first_answer = source.NowMillis();
  }
  return true;
}

// Reads until both answers are in or the wait ends: `first` after the requests while no answer
// has come, `second` after the first answer once one has. With `stop_at_attributes`, the wait
// ends too once the attributes' answer is in (a report not yet come is not awaited).
bool Await(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock, long first,
           long second, bool stop_at_attributes) {
  for (;;) {
    long waiting = 0;
    if (!ReadWaiting(source, scanner, clock, waiting)) return false;
    if (scanner.answered()) return true;
    if (stop_at_attributes && scanner.attributes_seen()) return false;
    if (waiting > 0) continue;  // more may have come while that was read
    const long end = clock.first_answer < 0 ? clock.asked + first : clock.first_answer + second;
    const long now = source.NowMillis();
    if (now >= end || !source.WaitForInput(end - now)) return false;
  }
}

// The most bytes read out of the input to put the typed ones ahead of them: more than any paste,
// and a bound on the work should the input never run dry.
constexpr long kMaxReadOut = 1L << 20;

}  // namespace

bool ReadAnswers(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock,
                 const AnswerTimes& times) {
  return Await(source, scanner, clock, times.first, times.after_first, true);
}

void GiveBackTyped(AnswerSource& source, AnswerScanner& scanner) {
  if (scanner.typed().empty()) return;
  if (!source.CanGiveBack()) {
    scanner.ClearTyped();
    return;
  }
  // What waits is read out and goes back behind the typed bytes: bytes given back go to the end
  // of the input. Until none is left: more may have come meanwhile.
  long read = 0;
  for (long waiting = source.Waiting(); waiting > 0 && read < kMaxReadOut;
       waiting = source.Waiting()) {
    for (; waiting > 0 && read < kMaxReadOut; --waiting, ++read) {
      char c = 0;
      if (!source.Read(c)) {
        read = kMaxReadOut;
        break;
      }
      scanner.AddTyped({&c, 1});
    }
  }
  source.GiveBack(scanner.typed());
  scanner.ClearTyped();
}

void SettleAnswers(AnswerSource& source, AnswerScanner& scanner, AnswerClock& clock,
                   const AnswerTimes& times) {
  if (!scanner.answered()) Await(source, scanner, clock, times.late, times.late_second, false);
  scanner.Finish();
  GiveBackTyped(source, scanner);
}

}  // namespace kalvosh::standin
