#include "report/report_values.h"

#include <string_view>

#include "console/console_output.h"
#include "platform/win32.h"
#include "report/guarded_call.h"
#include "text/value_text.h"

namespace kalvosh {
namespace {

SYSTEMTIME ReadClock() noexcept {
  SYSTEMTIME now{};
  GuardedSystemCall([&] { GetLocalTime(&now); });
  return now;
}

}  // namespace

std::string DateText() noexcept {
  const SYSTEMTIME now = ReadClock();
  return DateText(now.wYear, now.wMonth, now.wDay);
}

std::string TimeText() noexcept {
  const SYSTEMTIME now = ReadClock();
  return TimeText(now.wHour, now.wMinute, now.wSecond);
}

void WriteNumber(long double value) noexcept {
  // A fixed area of 32 characters: twice the longest text with seven digits. Should a text ever
  // not fit, it is made at its own length rather than cut or left out.
  char text[32];
  const std::to_chars_result written = NumberTextTo(text, text + sizeof text, value, 7);
  if (written.ec != std::errc{}) {
    ConsoleWriteText(NumberText(value, 7));
    return;
  }
  ConsoleWriteText(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

}  // namespace kalvosh
