#include "report/report.h"

#include <string>

#include "check/kalvosh.h"
#include "console/console_output.h"
#include "report/report_values.h"
#include "text/value_text.h"

namespace kalvosh {
namespace {

constexpr std::string_view kTitle = "KALVOSH%(2.0)  Check Character String for Digital Value  ";
constexpr std::string_view kDateTimeGap = "  ";
constexpr std::string_view kRulePattern = "-";
constexpr std::size_t kShownTimeLength = 5;  // hh:mm
// The title line: the title, the date, the gap and hh:mm.
constexpr std::int32_t kRuleLength = static_cast<std::int32_t>(kTitle.size()) + 10 +
                                     static_cast<std::int32_t>(kDateTimeGap.size()) + 5;

// Labels are kept whole, as written: subject quoted in a field of 12, mode quoted in one of 5.
constexpr ReportCase kCases[] = {
    {"KALVOSH%(''          ,'D'  )=", "", "D"},
    {"KALVOSH%(''          ,'.:/')=", "", ".:/"},
    {"KALVOSH%('0123456789','d'  )=", "0123456789", "d"},
    {"KALVOSH%('0123456789','.:/')=", "0123456789", ".:/"},
    {"KALVOSH%('0.2.4.6.8' ,''   )=", "0.2.4.6.8", ""},
    {"KALVOSH%('0.2.4.6.8' ,'.'  )=", "0.2.4.6.8", "."},
    {"KALVOSH%('0.2:4/6.8' ,''   )=", "0.2:4/6.8", ""},
    {"KALVOSH%('0.2:4/6.8' ,'.:/')=", "0.2:4/6.8", ".:/"},
    {"KALVOSH%('23456789'  ,'O'  )=", "23456789", "O"},
    {"KALVOSH%('01234567'  ,'o'  )=", "01234567", "o"},
    {"KALVOSH%('AbCdEfGh'  ,'H'  )=", "AbCdEfGh", "H"},
    {"KALVOSH%('89AbCdEf'  ,'h'  )=", "89AbCdEf", "h"},
    {"KALVOSH%('IVX'       ,''   )=", "IVX", ""},
    {"KALVOSH%('IVX'       ,'R'  )=", "IVX", "R"},
    {"KALVOSH%('I V X'     ,'R'  )=", "I V X", "R"},
    {"KALVOSH%('i v x'     ,'r ' )=", "i v x", "r "},
    {"KALVOSH%('iivxiiii'  ,'r'  )=", "iivxiiii", "r"},
    {"KALVOSH%(' IVX-12 '  ,'R- ')=", " IVX-12 ", "R- "},
};

}  // namespace

std::span<const ReportCase> ReportCases() noexcept { return kCases; }

std::int32_t ReportMain() noexcept {
  const std::int32_t result = 0;

  // Each piece is made right before it is written: the date is read after the title is on the
  // console, the time after the date.
  ConsoleWriteText(kTitle);
  ConsoleWriteText(DateText());
  ConsoleWriteText(kDateTimeGap);
  const std::string time = TimeText();
  ConsoleWriteText(std::string_view(time).substr(0, kShownTimeLength));
  ConsoleNewLine();

  ConsoleWriteText(RepeatFirstChar(kRuleLength, kRulePattern));
  ConsoleNewLine();
  ConsoleNewLine();

  // The check reads its texts through read-only views, so the constants need no copies.
  for (const ReportCase& c : kCases) {
    ConsoleWriteText(c.label);
    WriteNumber(static_cast<std::int32_t>(KALVOSH(c.subject, c.mode)));
    ConsoleNewLine();
  }
  return result;
}

}  // namespace kalvosh
