// Uses the installed check the way an outside program would: exits 0 when its answers are right.
#include <check/kalvosh.h>

#include <cstdio>

int main() {
  const bool ok = kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1 &&
                  kalvosh::KALVOSH(" IVX-12 ", "R- ") == 0 &&
                  kalvosh::FirstDisallowed(" IVX-12 ", "R- ") == 6;
  std::puts(ok ? "consumer: ok" : "consumer: wrong answers");
  return ok ? 0 : 1;
}
