#include "text/value_text.h"

#include <new>

namespace kalvosh {
namespace {

// Two decimal digits, the leading zero kept. A field beyond 99 keeps its last two digits, so the
// text keeps its length; a negative one counts by its magnitude.
void PutTwoDigits(char* out, int value) noexcept {
  const unsigned magnitude =
      value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  out[0] = static_cast<char>('0' + magnitude / 10 % 10);
  out[1] = static_cast<char>('0' + magnitude % 10);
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

std::string DateText(int year, int month, int day) noexcept {
  std::string text = MakeText(10, '-');
  if (text.empty()) return text;
  PutTwoDigits(&text[0], month);
  PutTwoDigits(&text[3], day);
  PutTwoDigits(&text[6], year / 100);
  PutTwoDigits(&text[8], year % 100);
  return text;
}

std::string TimeText(int hour, int minute, int second) noexcept {
  std::string text = MakeText(8, ':');
  if (text.empty()) return text;
  PutTwoDigits(&text[0], hour);
  PutTwoDigits(&text[3], minute);
  PutTwoDigits(&text[6], second);
  return text;
}

std::string RepeatFirstChar(std::int32_t count, std::string_view pattern) noexcept {
  if (count <= 0) return {};
  return MakeText(static_cast<std::size_t>(count), pattern.empty() ? '\0' : pattern.front());
}

}  // namespace kalvosh
