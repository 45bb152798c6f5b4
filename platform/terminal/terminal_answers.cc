#include "platform/terminal/terminal_answers.h"

#include <algorithm>
#include <cstring>

namespace kalvosh::standin {

bool AnswerScanner::Take(char c) {
  if (full()) return false;
  if (state_ != State::kNone) {
    if (Continue(c)) return true;
    Release();
  }
  Start(c);
  return true;
}

void AnswerScanner::Start(char c) {
  if (c == '\x1b' && !attributes_seen_) {
    state_ = State::kEscape;
    held_[0] = c;
    held_size_ = 1;
    numbers_[0] = numbers_[1] = 0;
    digits_ = 0;
    return;
  }
  typed_[typed_size_++] = c;
}

void AnswerScanner::Release() {
  std::memcpy(typed_ + typed_size_, held_, held_size_);
  typed_size_ += held_size_;
  held_size_ = 0;
  state_ = State::kNone;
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
    case State::kBracket:
      if (digit && !cursor_known_) {
        state_ = State::kRow;
        numbers_[0] = c - '0';
        digits_ = 1;
      } else if (c == '?') {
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
      cursor_known_ = true;
      row_ = numbers_[0];
      column_ = numbers_[1];
      held_size_ = 0;
      state_ = State::kNone;
      return true;
    }
    case State::kAttributes:
      if (digit) {
        ++digits_;
      } else if (c == 'c' && digits_ > 0) {
        attributes_seen_ = true;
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
}

std::size_t AnswerScanner::AddTyped(std::string_view bytes) {
  const std::size_t room = kCapacity - typed_size_ - held_size_;
  const std::size_t n = std::min(room, bytes.size());
  std::memcpy(typed_ + typed_size_, bytes.data(), n);
  typed_size_ += n;
  return n;
}

bool ReadAnswers(AnswerSource& source, AnswerScanner& scanner, long start,
                 const AnswerTimes& times) {
  // When the wait ends: `times.first` after the requests, or `times.after_cursor` after the
  // cursor's answer once that is in.
  long end = scanner.cursor_known() ? start + times.after_cursor : start + times.first;
  while (!scanner.attributes_seen() && !scanner.full()) {
    const long now = source.NowMillis();
    if (now >= end) return false;
    long waiting = source.Waiting();
    if (waiting <= 0) {
      if (!source.WaitForInput(end - now)) return false;
      continue;
    }
    const bool cursor_known = scanner.cursor_known();
    for (; waiting > 0 && !scanner.attributes_seen() && !scanner.full(); --waiting) {
      char c = 0;
      if (!source.Read(c)) return false;
      scanner.Take(c);
    }
    if (!cursor_known && scanner.cursor_known()) end = now + times.after_cursor;
  }
  return scanner.attributes_seen();
}

void GiveBackTyped(AnswerSource& source, AnswerScanner& scanner) {
  if (scanner.typed().empty()) return;
  if (!source.CanGiveBack()) {
    scanner.ClearTyped();
    return;
  }
  // What waits is read out and goes back behind the typed bytes: bytes given back go to the end
  // of the input. Until none is left: more may have come meanwhile.
  bool readable = true;
  for (long waiting = source.Waiting(); readable && waiting > 0 && !scanner.full();
       waiting = source.Waiting()) {
    for (; waiting > 0 && !scanner.full(); --waiting) {
      char c = 0;
      readable = source.Read(c);
      if (!readable) break;
      scanner.AddTyped({&c, 1});
    }
  }
  source.GiveBack(scanner.typed());
  scanner.ClearTyped();
}

void SettleAnswers(AnswerSource& source, AnswerScanner& scanner, const AnswerTimes& times) {
  if (!scanner.attributes_seen()) {
    const AnswerTimes owed{times.owed_at_end, times.owed_at_end, times.owed_at_end};
    ReadAnswers(source, scanner, source.NowMillis(), owed);
  }
  scanner.Finish();
  GiveBackTyped(source, scanner);
}

}  // namespace kalvosh::standin
