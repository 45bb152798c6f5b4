/*
 * Builds each text by allocating a zero-filled string of exactly its length and letting the C
 * interface write into it in place; when the allocation fails, the C call is skipped and the empty
 * string comes back.
 */
#include "text/value_text.h"

#include <cstddef>
#include <new>

#include "kalvosh/kalvosh.h"

namespace kalvosh {
namespace {

// A text of `length` bytes; empty when memory for it cannot be had.
std::string MakeText(std::size_t length) noexcept {
  // Catching bad_alloc lets the noexcept callers report a failed allocation as an empty text
  // instead of terminating.
  try {
    return std::string(length, '\0');
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

std::string DateText(int year, int month, int day) noexcept {
  std::string text = MakeText(10);
  if (!text.empty()) kalvosh_date_text(text.data(), text.size(), year, month, day);
  return text;
}

std::string TimeText(int hour, int minute, int second) noexcept {
  std::string text = MakeText(8);
  if (!text.empty()) kalvosh_time_text(text.data(), text.size(), hour, minute, second);
  return text;
}

std::string RepeatFirstChar(std::int32_t count, std::string_view pattern) noexcept {
  // Returning before the cast keeps a negative count from turning into a huge size_t length.
  if (count <= 0) return {};
  std::string text = MakeText(static_cast<std::size_t>(count));
  if (!text.empty()) {
    kalvosh_repeat_first_char(text.data(), text.size(), count, pattern.data(), pattern.size());
  }
  return text;
}

}  // namespace kalvosh
