#include "report/value_text.h"

#include <new>

#include "kalvosh_win32.h"
#include "report/guarded_call.h"

namespace kalvosh {
namespace {

SYSTEMTIME ReadClock() noexcept {
  SYSTEMTIME now{};
  GuardedSystemCall([&] { GetLocalTime(&now); });
  return now;
}

// Two decimal digits, the leading zero kept. A field beyond 99 (the century of a year after
// 9999) keeps its last two digits, so the text keeps its length.
void PutTwoDigits(char* out, unsigned value) noexcept {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// A text of `length` copies of `fill`; empty when memory for it cannot be had.
std::string MakeText(std::size_t length, char fill) noexcept {
  try {
    return std::string(length, fill);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

std::string DateText() noexcept {
  std::string text = MakeText(10, '-');
  if (text.empty()) return text;
  const SYSTEMTIME now = ReadClock();
  PutTwoDigits(&text[0], now.wMonth);
  PutTwoDigits(&text[3], now.wDay);
  PutTwoDigits(&text[6], now.wYear / 100u);
  PutTwoDigits(&text[8], now.wYear % 100u);
  return text;
}

std::string TimeText() noexcept {
  std::string text = MakeText(8, ':');
  if (text.empty()) return text;
  const SYSTEMTIME now = ReadClock();
  PutTwoDigits(&text[0], now.wHour);
  PutTwoDigits(&text[3], now.wMinute);
  PutTwoDigits(&text[6], now.wSecond);
  return text;
}

std::string RepeatFirstChar(std::int32_t count, std::string_view pattern) noexcept {
  if (count <= 0) return {};
  return MakeText(static_cast<std::size_t>(count), pattern.empty() ? '\0' : pattern.front());
}

}  // namespace kalvosh
