// Uses the installed libraries the way an outside program would: prints each answer, exits 0
// when all are right. It installs a SIGINT handler of its own first and raises SIGINT at the
// end, so a run shows that the libraries left the process's signals alone.
#include <check/kalvosh.h>
#include <text/value_text.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

static_assert(KALVOSH_VERSION_MAJOR == 2);
static_assert(kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1);

}  // namespace

int main() {
  std::signal(SIGINT, OnInterrupt);
  bool ok = true;
  auto expect = [&ok](const char* what, bool right) {
    std::printf("%s: %s\n", what, right ? "ok" : "WRONG");
    ok = ok && right;
  };
  expect("check", kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1 &&
                      kalvosh::KALVOSH(" IVX-12 ", "R- ") == 0 &&
                      kalvosh::FirstDisallowed(" IVX-12 ", "R- ") == 6);
  expect("number texts", kalvosh::NumberText(-1, 7) == "-1 " &&
                             kalvosh::NumberText(12345678, 7) == " 1.234568E+7 ");
  expect("date and time texts", kalvosh::DateText(2024, 3, 5) == "03-05-2024" &&
                                    kalvosh::TimeText(21, 5, 7) == "21:05:07");
  expect("repeated character", kalvosh::RepeatFirstChar(3, "-") == "---");
  std::fflush(stdout);
  std::raise(SIGINT);
  expect("own SIGINT handler ran", g_interrupted == 1);
  return ok ? 0 : 1;
}
