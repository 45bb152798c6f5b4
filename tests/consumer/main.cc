// Uses the installed libraries the way an outside program would: every call that they export
// (tests/consumer/public_api.txt; run.sh checks that this program refers to each), each with
// its answers checked. It prints one line per group, exits 0 when all are right. It installs a
// SIGINT handler of its own first and raises SIGINT at the end, so a run shows that the
// libraries left the process's signals alone.
#include <check/kalvosh.h>
#include <text/value_text.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

static_assert(KALVOSH_VERSION_MAJOR == 2);
static_assert(kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1);

// NumberTextTo into a buffer of exactly `room` characters between two guard bytes: the text
// when it fits, "too large" when it does not and the buffer and guards are left alone.
std::string NumberTextIn(std::size_t room, long double value) {
  char area[kalvosh::kLongestReportNumber + 2];
  std::memset(area, '#', sizeof area);
  const std::to_chars_result done = kalvosh::NumberTextTo(area + 1, area + 1 + room, value, 7);
  if (done.ec == std::errc::value_too_large) {
    const bool untouched = done.ptr == area + 1 + room &&
                           std::string_view(area, sizeof area) == std::string(sizeof area, '#');
    return untouched ? "too large" : "too large, but written";
  }
  if (done.ec != std::errc() || area[0] != '#' || area[room + 1] != '#') return "wrong";
  return std::string(area + 1, done.ptr);
}

}  // namespace

int main() {
  std::signal(SIGINT, OnInterrupt);
  bool ok = true;
  auto expect = [&ok](const char* what, bool right) {
    std::printf("%s: %s\n", what, right ? "ok" : "WRONG");
    ok = ok && right;
  };
  // At run time FirstDisallowed (and KALVOSH through it), CompiledMode and Scan call the kernel
  // that an exported pointer holds; the texts are made over the C calls.
  expect("check", kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1 &&
                      kalvosh::KALVOSH(" IVX-12 ", "R- ") == 0 &&
                      kalvosh::FirstDisallowed(" IVX-12 ", "R- ") == 6);
  const kalvosh::CompiledMode dates(".:/");
  expect("compiled mode and scan", dates.KALVOSH("12.05.2024") == -1 &&
                                       dates.FirstDisallowed("12-05-2024") == 3 &&
                                       kalvosh::Scan(kalvosh::kHexadecimalSet, "89AbCdEfG") == 8 &&
                                       kalvosh::Scan(kalvosh::kHexadecimalSet, "") == 0);
  expect("number texts", kalvosh::NumberText(-1, 7) == "-1 " &&
                             kalvosh::NumberText(12345678, 7) == " 1.234568E+7 " &&
                             NumberTextIn(5, -1.5) == "-1.5 " &&
                             NumberTextIn(4, -1.5) == "too large");
  const double many[] = {-1, 12345678, 0.0625};
  char many_texts[3 * kalvosh::kLongestReportNumber];
  std::size_t many_ends[3] = {};
  expect("many number texts",
         kalvosh::NumberTextsTo(many, 3, 7, many_texts, sizeof many_texts, many_ends) == 3 &&
             std::string_view(many_texts, many_ends[2]) == "-1  1.234568E+7  .0625 " &&
             many_ends[0] == 3 && many_ends[1] == 16);
  expect("date and time texts", kalvosh::DateText(2024, 3, 5) == "03-05-2024" &&
                                    kalvosh::TimeText(21, 5, 7) == "21:05:07");
  expect("repeated character",
         kalvosh::RepeatFirstChar(3, "-") == "---" && kalvosh::RepeatFirstChar(0, "-").empty());
  // The library's own version and the kernel in use. run.sh sets KALVOSH_KERNEL to "portable",
  // a kernel that every processor runs, which is then the one in use, or to a name that is no
  // kernel, which is ignored.
  const char* const forced = std::getenv("KALVOSH_KERNEL");
  const std::string_view kernel = kalvosh::KernelName();
  const bool kernel_right = forced == nullptr                        ? !kernel.empty()
                            : std::string_view(forced) == "portable" ? kernel == forced
                                                                     : kernel != forced;
  expect("version and kernel", kalvosh::Version() == KALVOSH_VERSION &&
                                   kalvosh::VersionString() == KALVOSH_VERSION_STRING &&
                                   kernel_right);
  std::fflush(stdout);
  std::raise(SIGINT);
  expect("own SIGINT handler ran", g_interrupted == 1);
  return ok ? 0 : 1;
}
