// A shared object built on the libraries, as a plugin or a binding of another language would be:
// with static libraries their code goes inside it, with shared ones it loads them. It shows one
// call of its own and hides everything else.
#include <check/kalvosh.h>
#include <text/value_text.h>

extern "C" __attribute__((visibility("default"))) int ConsumerPluginAnswersRight() {
  return kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1 &&
         kalvosh::CompiledMode("R- ").FirstDisallowed(" IVX-12 ") == 6 &&
         kalvosh::NumberText(12345678, 7) == " 1.234568E+7 " &&
         kalvosh::DateText(2024, 3, 5) == "03-05-2024";
}
