// The date, time and repeated-character calls of the C interface (kalvosh/kalvosh.h): each
// writes into the caller's buffer when the text fits, and says how long the text is. The C++
// calls of text/value_text.h make their std::string with these. (The number texts' C calls are
// in number_text.cc, beside NumberTextTo, whose steps they share.)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kalvosh/kalvosh.h"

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

// Three two-digit fields with `separator` between them; in a date's text (10 characters) the
// last, the year, is written as two fields, its century's and its own.
template <std::size_t kLength>
size_t PutFields(char* buffer, size_t size, char separator, int a, int b, int c) noexcept {
  if (size < kLength) return kLength;
  char* const text = buffer;
  PutTwoDigits(&text[0], a);
  text[2] = separator;
  PutTwoDigits(&text[3], b);
  text[5] = separator;
  if constexpr (kLength == 10) {
    PutTwoDigits(&text[6], c / 100);
    PutTwoDigits(&text[8], c % 100);
  } else {
    PutTwoDigits(&text[6], c);
  }
  return kLength;
}

}  // namespace
}  // namespace kalvosh

extern "C" {

size_t kalvosh_date_text(char* buffer, size_t size, int year, int month, int day) noexcept {
  return kalvosh::PutFields<10>(buffer, size, '-', month, day, year);
}

size_t kalvosh_time_text(char* buffer, size_t size, int hour, int minute, int second) noexcept {
  return kalvosh::PutFields<8>(buffer, size, ':', hour, minute, second);
}

size_t kalvosh_repeat_first_char(char* buffer, size_t size, int32_t count, const char* pattern,
                                 size_t pattern_length) noexcept {
  if (count <= 0) return 0;
  const auto length = static_cast<size_t>(count);
  if (size >= length) std::memset(buffer, pattern_length == 0 ? 0 : pattern[0], length);
  return length;
}

}  // extern "C"
