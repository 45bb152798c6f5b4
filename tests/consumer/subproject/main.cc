// The using project's program: the libraries through the include paths that users write, next to
// a check/api.h of the project's own. Prints "parent: ok" and exits 0 when every answer is right.
#include <check/api.h>  // the project's own
#include <kalvosh/check/kalvosh.h>
#include <kalvosh/kalvosh.h>
#include <kalvosh/text/value_text.h>

#include <cstdio>

bool OldSpellingWorks();  // old_spelling.cc

int main() {
  const bool ok = ParentApiLevel() == 7 && kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1 &&
                  kalvosh::FirstDisallowed(" IVX-12 ", "R- ") == 6 &&
                  kalvosh::NumberText(12345678, 7) == " 1.234568E+7 " &&
                  kalvosh_version() == KALVOSH_VERSION && OldSpellingWorks();
  std::printf("parent: %s\n", ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}
