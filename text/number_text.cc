// The number texts: scaling to 18 leading digits, rounding to the digits shown, and the plain
// and exponent layouts.
#include "text/number_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform/fpu.h"
#include "text/value_text.h"

namespace kalvosh {
namespace number_text {
namespace {

// 10^0 .. 10^7.
constexpr std::uint32_t kSmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// 10^8, 10^16, 10^32, ..., 10^4096: each power is the square of the one before. The entries are
// the exact powers rounded to the nearest value with a 64-bit significand (ties to even),
// worked out in exact integer arithmetic and written as hex floats so that the compiler takes
// them bit for bit: 10^8 and 10^16 are exact (5^16 < 2^64), the others are within half a unit
// in the last place.
constexpr int kSquaredPowerCount = 10;
constexpr long double kSquaredPowers[kSquaredPowerCount] = {
    0x5F5E100p+0L,              // 10^8
    0x2386F26FC10000p+0L,       // 10^16
    0x9DC5ADA82B70B59Ep+43L,    // 10^32
    0xC2781F49FFCFA6D5p+149L,   // 10^64
    0x93BA47C980E98CE0p+362L,   // 10^128
    0xAA7EEBFB9DF9DE8Ep+787L,   // 10^256
    0xE319A0AEA60E91C7p+1637L,  // 10^512
    0xC976758681750C17p+3338L,  // 10^1024
    0x9E8B3B5DC53D5DE5p+6740L,  // 10^2048
    0xC46052028A20979Bp+13543L  // 10^4096
};
constexpr int kLargestTableExponent = 4096;

constexpr long double kTenTo17 = 1e17L;  // exact: 5^17 < 2^64
constexpr long double kTenTo18 = 1e18L;  // exact: 5^18 < 2^64
constexpr std::uint64_t kTenTo17Integer = 100000000000000000;
constexpr std::uint64_t kTenTo18Integer = 1000000000000000000;

// Larger requests for significant digits give the same text as this many: no value of the long
// double range has as many digits before the point or as many after it up to its last
// significant one. Clamping keeps the length arithmetic well inside int.
constexpr int kMostSignificantDigits = 20000;

// The scaling runs with the x87 unit set as the program sets it at start-up
// (kReportFpuControl: 64-bit significand, round to nearest, exceptions masked), whatever the
// caller has loaded: a thread that runs with a 53-bit significand, as Windows starts them, gets
// the same digits. When the caller's control word differs in those fields the x87 environment
// is saved, the program's word loaded, and the saved environment (control word and status
// flags) put back afterwards; otherwise the unit is left alone.
#if (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64
class ReportFpuScope {
 public:
  ReportFpuScope() noexcept {
    if ((FpuControlWord() & kControlFields) != (kReportFpuControl & kControlFields)) {
      __asm__ volatile("fnstenv %0" : "=m"(saved_));
      SetFpuControlWord(kReportFpuControl);
      restore_ = true;
    }
  }
  ~ReportFpuScope() {
    if (restore_) __asm__ volatile("fldenv %0" : : "m"(saved_));
  }
  ReportFpuScope(const ReportFpuScope&) = delete;
  ReportFpuScope& operator=(const ReportFpuScope&) = delete;

 private:
  // Exception masks, precision control and rounding control.
  static constexpr std::uint16_t kControlFields = 0x0F3F;
  struct Environment {
    unsigned char bytes[28];
  };
  Environment saved_{};
  bool restore_ = false;
};
#else
class ReportFpuScope {};
#endif

// Makes `value` pass through memory at this point, so that the arithmetic on it can move
// neither before nor after the control word changes around it.
template <typename T>
void PinInMemory(T& value) noexcept {
  __asm__ volatile("" : "+m"(value));
}

// An estimate of the decimal exponent of magnitudes in [2^binary_exponent,
// 2^(binary_exponent + 1)): floor(binary_exponent * 19728 / 65536). The factor lies just below
// log10(2), so the estimate may be one below the decimal exponent of the magnitude, and for
// some negative binary exponents (between -16437 and -681) one above it.
int EstimateDecimalExponent(int binary_exponent) noexcept {
  return (binary_exponent * 19728) >> 16;  // an arithmetic shift rounds towards minus infinity
}

// `magnitude` times 10^scale. Past 10^4096 either way, 10^4096 is applied to the magnitude on
// its own first, so that neither the power nor the product leaves the long double range (a
// subnormal needs up to 10^4968).
//
// Scaling down divides by 10^-scale rather than multiplying by a reciprocal power: 10^n is
// exact up to 10^27 while no 10^-n is exact in binary, so every magnitude from 10^-10 to 10^45
// is scaled by an exact power and rounded only once here. Beyond that both ways carry the
// rounding of the table entries.
long double ScaleByPowerOfTen(long double magnitude, int scale) noexcept {
  constexpr long double kLargestPower = kSquaredPowers[kSquaredPowerCount - 1];
  if (scale > kLargestTableExponent) {
    magnitude *= kLargestPower;
    scale -= kLargestTableExponent;
  } else if (scale < -kLargestTableExponent) {
    magnitude /= kLargestPower;
    scale += kLargestTableExponent;
  }
  return scale >= 0 ? magnitude * PowerOfTen(scale) : magnitude / PowerOfTen(-scale);
}

// `x` (0 <= x < 2^63) rounded to the nearest integer, a tie going to the even neighbour.
std::uint64_t RoundToIntegerTiesToEven(long double x) noexcept {
  const auto whole = static_cast<std::uint64_t>(x);                  // truncates
  const long double fraction = x - static_cast<long double>(whole);  // exact
  const bool up = fraction > 0.5L || (fraction == 0.5L && whole % 2 == 1);
  return up ? whole + 1 : whole;
}

// Whether dropping the digits after `last_kept` raises it: the first dropped digit decides on
// its own, and a 5 raises only an odd last digit.
bool RoundsUp(char last_kept, char first_dropped) noexcept {
  if (first_dropped != '5') return first_dropped > '5';
  return (last_kept - '0') % 2 == 1;
}

// Adds one to the last of the first `kept` digits of `shown`. Nines turn to zeros as the carry
// moves left; a carry out of the first digit leaves 1 followed by zeros and one more digit
// before the point.
void AddOneInLastPlace(ShownDigits& shown, int kept) noexcept {
  int i = kept - 1;
  while (i >= 0 && shown.digits[i] == '9') {
    shown.digits[i] = '0';
    --i;
  }
  if (i >= 0) {
    ++shown.digits[i];
  } else {
    shown.digits[0] = '1';
    ++shown.point;
  }
}

// The whole text of a value: a word ("0", "INF", "NAN") or shown digits, plain or in exponent
// form, after the sign column.
struct NumberForm {
  char sign = ' ';
  std::string_view word;
  ShownDigits shown{};
  bool exponent_form = false;
};

// Whether the plain form of `shown` would need more than `significant_digits` digits before
// the point (for a whole number) or after it (otherwise).
bool NeedsExponentForm(const ShownDigits& shown, int significant_digits) noexcept {
  if (shown.point >= shown.count) return shown.point > significant_digits;
  return shown.count - shown.point > significant_digits;
}

NumberForm FormOf(long double value, int significant_digits) noexcept {
  const int n = std::clamp(significant_digits, 1, kMostSignificantDigits);
  NumberForm form;
  if (std::isnan(value)) {
    form.word = "NAN";
    return form;
  }
  if (value == 0) {
    form.word = "0";
    return form;
  }
  if (std::signbit(value)) form.sign = '-';
  if (std::isinf(value)) {
    form.word = "INF";
    return form;
  }
  form.shown = RoundToShownDigits(ScaleToLeadingDigits(std::fabs(value)), n);
  form.exponent_form = NeedsExponentForm(form.shown, n);
  return form;
}

int DecimalDigitCount(int value) noexcept {
  int count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// The exponent of the exponent form: the first shown digit stands before the point.
int ExponentOf(const ShownDigits& shown) noexcept { return shown.point - 1; }

// The number of characters WriteText writes for `form`, sign column and trailing blank included.
std::size_t TextLength(const NumberForm& form) noexcept {
  if (!form.word.empty()) return form.word.size() + 2;
  const ShownDigits& s = form.shown;
  int body = 0;
  if (form.exponent_form) {
    const int exponent = ExponentOf(s);
    body = (s.count > 1 ? s.count + 1 : 1) + 2 +
           DecimalDigitCount(exponent < 0 ? -exponent : exponent);
  } else if (s.point >= s.count) {
    body = s.point;  // digits, then zeros up to the point
  } else if (s.point > 0) {
    body = s.count + 1;  // digits with the point among them
  } else {
    body = 1 - s.point + s.count;  // the point, zeros, digits
  }
  return static_cast<std::size_t>(body) + 2;
}

// Writes characters one after another from `at`.
class TextCursor {
 public:
  explicit TextCursor(char* at) noexcept : at_(at) {}
  void Put(char c) noexcept { *at_++ = c; }
  void Put(std::string_view text) noexcept { at_ = std::copy(text.begin(), text.end(), at_); }
  void Repeat(char c, int count) noexcept { at_ = std::fill_n(at_, std::max(count, 0), c); }
  // Writes `value` >= 0 in decimal without leading zeros.
  void PutDecimal(int value) noexcept {
    char digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Put(digits[--count]);
  }

 private:
  char* at_;
};

void WriteExponentForm(const ShownDigits& s, TextCursor& out) noexcept {
  const std::string_view digits(s.digits, static_cast<std::size_t>(s.count));
  out.Put(digits[0]);
  if (s.count > 1) {
    out.Put('.');
    out.Put(digits.substr(1));
  }
  const int exponent = ExponentOf(s);
  out.Put(exponent < 0 ? "E-" : "E+");
  out.PutDecimal(exponent < 0 ? -exponent : exponent);
}

void WritePlainForm(const ShownDigits& s, TextCursor& out) noexcept {
  const std::string_view digits(s.digits, static_cast<std::size_t>(s.count));
  if (s.point >= s.count) {
    out.Put(digits);
    out.Repeat('0', s.point - s.count);
  } else if (s.point > 0) {
    const auto whole = static_cast<std::size_t>(s.point);
    out.Put(digits.substr(0, whole));
    out.Put('.');
    out.Put(digits.substr(whole));
  } else {
    out.Put('.');
    out.Repeat('0', -s.point);
    out.Put(digits);
  }
}

// Writes the TextLength(form) characters of `form` from `at`.
void WriteText(const NumberForm& form, char* at) noexcept {
  TextCursor out(at);
  out.Put(form.sign);
  if (!form.word.empty()) {
    out.Put(form.word);
  } else if (form.exponent_form) {
    WriteExponentForm(form.shown, out);
  } else {
    WritePlainForm(form.shown, out);
  }
  out.Put(' ');
}

}  // namespace

long double PowerOfTen(int exponent) noexcept {
  long double power = kSmallPowers[exponent % 8];
  int entry = 0;
  for (int bits = exponent / 8; bits != 0; bits >>= 1, ++entry) {
    if (bits % 2 == 1) power *= kSquaredPowers[entry];
  }
  return power;
}

LeadingDigits ScaleToLeadingDigits(long double magnitude) noexcept {
  [[maybe_unused]] const ReportFpuScope fpu;
  PinInMemory(magnitude);
  int exponent = EstimateDecimalExponent(std::ilogb(magnitude));
  long double scaled = ScaleByPowerOfTen(magnitude, kLeadingDigitCount - 1 - exponent);
  // The estimate can be one off either way; one step by ten corrects it.
  if (scaled >= kTenTo18) {
    scaled /= 10;
    ++exponent;
  } else if (scaled < kTenTo17) {
    scaled *= 10;
    --exponent;
  }
  LeadingDigits leading{RoundToIntegerTiesToEven(scaled), exponent + 1};
  if (leading.digits == kTenTo18Integer) {  // rounded up past 999999999999999999
    leading.digits = kTenTo17Integer;
    ++leading.point;
  }
  PinInMemory(leading);
  return leading;
}

ShownDigits RoundToShownDigits(LeadingDigits leading, int significant_digits) noexcept {
  ShownDigits shown{};
  shown.point = leading.point;
  std::uint64_t rest = leading.digits;
  for (int i = kLeadingDigitCount - 1; i >= 0; --i) {
    shown.digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  int kept = std::min(std::max(significant_digits, 1), kLeadingDigitCount);
  if (kept < kLeadingDigitCount && RoundsUp(shown.digits[kept - 1], shown.digits[kept])) {
    AddOneInLastPlace(shown, kept);
  }
  while (kept > 1 && shown.digits[kept - 1] == '0') --kept;
  shown.count = kept;
  return shown;
}

}  // namespace number_text

std::string NumberText(long double value, int significant_digits) noexcept {
  const number_text::NumberForm form = number_text::FormOf(value, significant_digits);
  try {
    std::string text(number_text::TextLength(form), ' ');
    number_text::WriteText(form, text.data());
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::to_chars_result NumberTextTo(char* first, char* last, long double value,
                                  int significant_digits) noexcept {
  const number_text::NumberForm form = number_text::FormOf(value, significant_digits);
  const std::size_t length = number_text::TextLength(form);
  if (last < first || static_cast<std::size_t>(last - first) < length) {
    return {last, std::errc::value_too_large};
  }
  number_text::WriteText(form, first);
  return {first + length, std::errc{}};
}

}  // namespace kalvosh
