// Test support: the report's case lines as they must appear.
#ifndef KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_
#define KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_

#include <string>
#include <vector>

namespace kalvosh::testing {

// Lines 4 to 21 of the report: each case's label and value, ending in one blank.
inline const std::vector<std::string>& ExpectedCaseLines() {
  static const std::vector<std::string> lines = {
      "KALVOSH%(''          ,'D'  )=-1 ", "KALVOSH%(''          ,'.:/')=-1 ",
      "KALVOSH%('0123456789','d'  )=-1 ", "KALVOSH%('0123456789','.:/')=-1 ",
      "KALVOSH%('0.2.4.6.8' ,''   )= 0 ", "KALVOSH%('0.2.4.6.8' ,'.'  )=-1 ",
      "KALVOSH%('0.2:4/6.8' ,''   )= 0 ", "KALVOSH%('0.2:4/6.8' ,'.:/')=-1 ",
      "KALVOSH%('23456789'  ,'O'  )= 0 ", "KALVOSH%('01234567'  ,'o'  )=-1 ",
      "KALVOSH%('AbCdEfGh'  ,'H'  )= 0 ", "KALVOSH%('89AbCdEf'  ,'h'  )=-1 ",
      "KALVOSH%('IVX'       ,''   )= 0 ", "KALVOSH%('IVX'       ,'R'  )=-1 ",
      "KALVOSH%('I V X'     ,'R'  )= 0 ", "KALVOSH%('i v x'     ,'r ' )=-1 ",
      "KALVOSH%('iivxiiii'  ,'r'  )=-1 ", "KALVOSH%(' IVX-12 '  ,'R- ')= 0 ",
  };
  return lines;
}

}  // namespace kalvosh::testing

#endif  // KALVOSH_REPORT_TESTING_EXPECTED_REPORT_H_
