// Placeholder until the number texts land: enough for the report's -1 and 0.
#include <cmath>
#include <new>

#include "console/console_output.h"
#include "report/value_text.h"

namespace kalvosh {

std::string NumberText(long double value, int) noexcept {
  try {
    std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
    text += std::to_string(static_cast<long long>(std::fabs(value)));
    text += ' ';
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void WriteNumber(long double value) noexcept { ConsoleWriteText(NumberText(value, 7)); }

}  // namespace kalvosh
