// Test support: the check as its rules read, for comparison with the real one. The allowed set
// is a joined text (the extra characters, then the digit set), searched byte by byte.
#ifndef KALVOSH_CHECK_TESTING_REFERENCE_H_
#define KALVOSH_CHECK_TESTING_REFERENCE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvosh::testing {

// The allowed set as the joined text.
inline std::string ReferenceAllowed(std::string_view mode) {
  std::string_view digits = "0123456789";
  std::string_view extras = mode;
  if (!mode.empty()) {
    const char letter =
        mode[0] >= 'a' && mode[0] <= 'z' ? static_cast<char>(mode[0] - 32) : mode[0];
    const std::string_view lettered = letter == 'D'   ? "0123456789"
                                      : letter == 'O' ? "01234567"
                                      : letter == 'H' ? "0123456789AaBbCcDdEeFf"
                                      : letter == 'R' ? "IiVvXx"
                                                      : "";
    if (!lettered.empty()) {
      digits = lettered;
      extras = mode.substr(1);
    }
  }
  return std::string(extras) + std::string(digits);
}

inline std::size_t ReferenceFirstDisallowed(std::string_view subject, std::string_view mode) {
  const std::string allowed = ReferenceAllowed(mode);
  for (std::size_t i = 0; i < subject.size(); ++i) {
    if (allowed.find(subject[i]) == std::string::npos) return i + 1;
  }
  return 0;
}

}  // namespace kalvosh::testing

#endif  // KALVOSH_CHECK_TESTING_REFERENCE_H_
