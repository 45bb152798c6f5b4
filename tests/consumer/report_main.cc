// Uses the installed value texts: exits 0 when they come out right.
#include <report/value_text.h>

#include <cstdio>

int main() {
  const bool ok = kalvosh::NumberText(-1, 7) == "-1 " && kalvosh::NumberText(0, 7) == " 0 " &&
                  kalvosh::RepeatFirstChar(3, "-") == "---" && kalvosh::DateText().size() == 10;
  std::puts(ok ? "consumer_report: ok" : "consumer_report: wrong texts");
  return ok ? 0 : 1;
}
