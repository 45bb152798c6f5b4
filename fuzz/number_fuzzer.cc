// Number texts of arbitrary long double bit patterns: the form's invariants hold, and the text
// reads back as the value to within the rounding to the digits shown.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/value_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Input: ten bytes of an x87 extended value, then one byte of significant digits (1 to 30).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  long double value = 0;
  std::memcpy(&value, data, 10);
  const int n = 1 + data[10] % 30;
  const std::string text = kalvosh::NumberText(value, n);

  Check(text.size() >= 3 && text.back() == ' ');
  Check(text[0] == (std::signbit(value) && value != 0 && !std::isnan(value) ? '-' : ' '));
  if (!std::isfinite(value)) return 0;
  const std::string body = text.substr(1, text.size() - 2);
  const std::size_t e = body.find('E');
  const std::string mantissa = body.substr(0, e);
  const std::size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    Check(point + 1 < mantissa.size() && mantissa.back() != '0');  // digits after it, no 0 last
  }
  if (e != std::string::npos) {
    Check(body[e + 1] == '+' || body[e + 1] == '-');
    Check(body.size() - (e + 2) <= 4 && body[e + 2] != '0');
  }
  int digits = 0;
  for (char c : mantissa) digits += c >= '0' && c <= '9' && !(digits == 0 && c == '0');
  Check(digits <= std::max(n, 1) || e == std::string::npos);

  // Read back: within one unit of the last shown digit. (Only the first dropped digit decides
  // the rounding, so a dropped 5 followed by more digits may be cut off: more than half a unit.)
  const long double back = std::strtold(body.c_str(), nullptr);
  const long double magnitude = std::fabs(value);
  if (magnitude != 0 && std::isfinite(back) && back != 0) {
    const long double relative = std::fabs(back - magnitude) / magnitude;
    Check(relative <= std::pow(10.0L, 1 - std::min(n, 18)) * 1.0001L + 1e-17L);
  }
  return 0;
}
