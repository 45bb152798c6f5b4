// The check against the plain reading of its rules: the allowed set as a joined text (extra
// characters, then the digit set) and a byte-by-byte search of it; and the processor's scan
// kernel against the scalar one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/kalvosh.h"
#include "check/scan.h"

namespace {

std::size_t Reference(std::string_view subject, std::string_view mode) {
  std::string_view digits = "0123456789";
  std::string_view extras = mode;
  if (!mode.empty()) {
    switch (mode[0]) {
      case 'D':
      case 'd':
        digits = "0123456789";
        extras = mode.substr(1);
        break;
      case 'O':
      case 'o':
        digits = "01234567";
        extras = mode.substr(1);
        break;
      case 'H':
      case 'h':
        digits = "0123456789AaBbCcDdEeFf";
        extras = mode.substr(1);
        break;
      case 'R':
      case 'r':
        digits = "IiVvXx";
        extras = mode.substr(1);
        break;
      default:
        break;
    }
  }
  const std::string allowed = std::string(extras) + std::string(digits);
  for (std::size_t i = 0; i < subject.size(); ++i) {
    if (allowed.find(subject[i]) == std::string::npos) return i + 1;
  }
  return 0;
}

}  // namespace

// Input: one byte giving the mode's length (mod 8), the mode, then the subject.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t mode_length = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view mode = all.substr(1, mode_length);
  const std::string_view subject = all.substr(1 + mode_length);

  const std::size_t position = kalvosh::FirstDisallowed(subject, mode);
  if (position != Reference(subject, mode)) std::abort();
  if (kalvosh::KALVOSH(subject, mode) != (position == 0 ? -1 : 0)) std::abort();
  const kalvosh::CharSet set = kalvosh::AllowedSet(mode);
  if (kalvosh::Scan(set, subject) != kalvosh::ScanScalar(set, subject)) std::abort();
  return 0;
}
