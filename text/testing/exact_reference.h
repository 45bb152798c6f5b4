// Test support: number texts from exact decimal digits, for comparison with the real ones.
//
// The reference digits come from the C library's decimal printing, which (with glibc) is exact.
// Rounding the exact expansion to 18 digits, ties to even, with all later digits taken into
// account is what rounding the scaled product to an integer means; the layout rules then apply
// to those digits as written out again below, on strings.
//
// The real scaling multiplies in long double arithmetic, so its 18 digits can be one unit off
// the exact ones (text/number_text.h). UnitsApart measures that, and ReferenceText applied to
// the real digits tells whether the texts still follow the rules from there.
#ifndef KALVOSH_TEXT_TESTING_EXACT_REFERENCE_H_
#define KALVOSH_TEXT_TESTING_EXACT_REFERENCE_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/number_text.h"

namespace kalvosh::testing {

struct Digits18 {
  std::string digits;  // 18 characters
  int point;           // digits before the decimal point in plain notation
};

// Adds one in the last place of a string of decimal digits; true on a carry out of the first,
// which leaves "1" followed by zeros.
inline bool Increment(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits[0] = '1';
  return true;
}

// Whether the C library prints the exact digits of a long double (glibc does).
inline bool ExactPrintingAvailable() {
  char probe[64];
  std::snprintf(probe, sizeof probe, "%.39Le", 0.1L);
  return std::string_view(probe) == "1.000000000000000000013552527156068805425e-01";
}

// The 18 leading digits of a finite `magnitude` > 0, rounded exactly, ties to even.
inline Digits18 ExactDigits18(long double magnitude) {
  char text[64];
  std::snprintf(text, sizeof text, "%.39Le", magnitude);  // d.<39 digits>e<exponent>
  const std::string all = std::string(1, text[0]) + std::string(text + 2, 39);
  const int exponent = std::atoi(text + 42);
  const std::string tie = "5" + std::string(21, '0');
  const std::string dropped = all.substr(18);
  Digits18 r{all.substr(0, 18), exponent + 1};
  bool up = dropped > tie;
  if (dropped == tie) {
    // Printed to 40 digits, a tie may be rounded itself: look at every digit.
    std::vector<char> exact(16600);
    std::snprintf(exact.data(), exact.size(), "%.16500Le", magnitude);
    const std::string_view rest = std::string_view(exact.data() + 2 + 17);
    const std::string_view beyond = rest.substr(1, rest.find('e') - 1);
    up = rest[0] > '5' ||
         (rest[0] == '5' && (beyond.find_first_not_of('0') != std::string_view::npos ||
                             (r.digits[17] - '0') % 2 == 1));
  }
  if (up && Increment(r.digits)) ++r.point;
  return r;
}

// The text for 18 leading digits, following the number text rules.
inline std::string ReferenceText(bool negative, Digits18 d, int n) {
  n = std::max(n, 1);
  std::string kept = d.digits.substr(0, static_cast<std::size_t>(std::min(n, 18)));
  if (n < 18) {
    const char next = d.digits[static_cast<std::size_t>(n)];
    if ((next > '5' || (next == '5' && (kept.back() - '0') % 2 == 1)) && Increment(kept)) {
      ++d.point;
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int j = static_cast<int>(kept.size());
  const int p = d.point;
  std::string body;
  if (p >= j && p <= n) {
    body = kept + std::string(static_cast<std::size_t>(p - j), '0');
  } else if (p < j && j - p <= n) {
    body = p > 0 ? kept.substr(0, static_cast<std::size_t>(p)) + "." +
                       kept.substr(static_cast<std::size_t>(p))
                 : "." + std::string(static_cast<std::size_t>(-p), '0') + kept;
  } else {
    body = kept.substr(0, 1) + (j > 1 ? "." + kept.substr(1) : "") + (p - 1 < 0 ? "E-" : "E+") +
           std::to_string(std::abs(p - 1));
  }
  return (negative ? "-" : " ") + body + " ";
}

// The real scaling's digits in the reference's form.
inline Digits18 AsDigits18(const number_text::LeadingDigits& leading) {
  return {std::to_string(leading.digits), leading.point};
}

// How many units of the 18th digit lie between two sets of leading digits.
inline std::uint64_t UnitsApart(const number_text::LeadingDigits& a, const Digits18& b) {
  const std::uint64_t bd = std::stoull(b.digits);
  if (a.point == b.point) return a.digits > bd ? a.digits - bd : bd - a.digits;
  if (a.point == b.point + 1) return a.digits * 10 - bd;
  if (b.point == a.point + 1) return bd * 10 - a.digits;
  return UINT64_MAX;
}

}  // namespace kalvosh::testing

#endif  // KALVOSH_TEXT_TESTING_EXACT_REFERENCE_H_
