// The kernel that a process checks with: the fastest the processor runs, or the one that the
// environment variable KALVOSH_KERNEL names. The choice is made once per process, so each case
// runs this test program anew with the variable set, and the child checks the shared cases
// through every road: the calls with a mode, compiled modes, Scan and the C interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/kalvosh.h"
#include "check/scan.h"
#include "check/scan_kernels.h"
#include "kalvosh/kalvosh.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace kalvosh {
namespace {

// The variable that makes a run of this program the child: the kernel it must find chosen.
constexpr const char* kExpectedVariable = "KALVOSH_TEST_EXPECTED_KERNEL";

struct Case {
  std::string subject;
  std::string mode;
  std::size_t first_disallowed;
};

#define KALVOSH_CHECK_CASE(group, subject, mode, first_disallowed)                 \
  {std::string(subject, sizeof(subject) - 1), std::string(mode, sizeof(mode) - 1), \
   first_disallowed},
const Case kCases[] = {
#include "check/testing/check_cases.inc"
};
#undef KALVOSH_CHECK_CASE

TEST(KernelChoiceTest, ChildChecksWithTheKernelItWasGiven) {
  const char* const expected = std::getenv(kExpectedVariable);
  if (expected == nullptr) GTEST_SKIP() << "run by KernelChoiceTest.EachNameGivesItsKernel";
  EXPECT_EQ(KernelName(), expected);
  EXPECT_STREQ(kalvosh_kernel_name(), expected);
  EXPECT_EQ(ChosenScanKernel().name, expected);
  // Long subjects too, past the vector kernels' first blocks.
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({std::string(1000, '7') + "x" + std::string(300, '7'), ".:/", 1001});
  cases.push_back({std::string(5000, '1'), "R", 1});
  cases.push_back({std::string(70000, 'a'), "H", 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject.substr(0, 40) + " / " + c.mode);
    const CompiledMode compiled(c.mode);
    kalvosh_compiled_mode c_compiled;
    kalvosh_compile_mode(&c_compiled, c.mode.data(), c.mode.size());
    EXPECT_EQ(FirstDisallowed(c.subject, c.mode), c.first_disallowed);
    EXPECT_EQ(compiled.FirstDisallowed(c.subject), c.first_disallowed);
    EXPECT_EQ(Scan(compiled.allowed(), c.subject),
              c.first_disallowed == 0 ? c.subject.size() : c.first_disallowed - 1);
    EXPECT_EQ(
        kalvosh_first_disallowed(c.subject.data(), c.subject.size(), c.mode.data(), c.mode.size()),
        c.first_disallowed);
    EXPECT_EQ(kalvosh_compiled_first_disallowed(&c_compiled, c.subject.data(), c.subject.size()),
              c.first_disallowed);
  }
}

#if defined(__linux__)

// The path of this program, for running it again.
// This program run with only the child's test, KALVOSH_KERNEL set to `name` (unset when null)
// and the kernel that it must then find chosen: whether the child's test ran and passed, and
// what it wrote.
struct ChildRun {
  bool passed;
  std::string output;
};

std::string ThisProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

ChildRun RunChild(const char* name, std::string_view expected) {
  std::string command = "env";
  command += name == nullptr ? " -u KALVOSH_KERNEL" : std::string(" KALVOSH_KERNEL='") + name + "'";
  command += std::string(" ") + kExpectedVariable + "=" + std::string(expected);
#if defined(KALVOSH_TEST_EMULATOR)
  command += " " KALVOSH_TEST_EMULATOR;
#endif
  command += " '" + ThisProgram() + "' --gtest_filter=KernelChoiceTest.Child*";
  command += " 2>&1";
  ChildRun run{false, {}};
  FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  const int status = pclose(pipe);
  run.passed =
      status == 0 && run.output.find("[       OK ] KernelChoiceTest.Child") != std::string::npos;
  return run;
}

// The fastest kernel that the processor runs: the last supported one.
std::string_view Fastest() {
  std::string_view fastest;
  for (const ScanKernel& kernel : ScanKernels()) {
    if (kernel.supported) fastest = kernel.name;
  }
  return fastest;
}

TEST(KernelChoiceTest, EachNameGivesItsKernel) {
  for (const ScanKernel& kernel : ScanKernels()) {
    if (!kernel.supported) continue;
    const std::string name(kernel.name);
    const ChildRun run = RunChild(name.c_str(), name);
    EXPECT_TRUE(run.passed) << "KALVOSH_KERNEL=" << name << ":\n" << run.output;
  }
}

TEST(KernelChoiceTest, AnyOtherValueKeepsTheFastest) {
  std::vector<std::string> names = {"", "AVX2", "avx2 ", "no such kernel", "neon,avx2"};
  // Kernels that this build has and the processor does not run, and kernels of other targets.
  for (const ScanKernel& kernel : ScanKernels()) {
    if (!kernel.supported) names.emplace_back(kernel.name);
  }
  for (const char* other : {"neon", "sve2", "avx512vbmi", "avx2", "ssse3"}) {
    if (FindScanKernel(other) == nullptr) names.emplace_back(other);
  }
  for (const std::string& name : names) {
    const ChildRun run = RunChild(name.c_str(), Fastest());
    EXPECT_TRUE(run.passed) << "KALVOSH_KERNEL='" << name << "':\n" << run.output;
  }
  const ChildRun unset = RunChild(nullptr, Fastest());
  EXPECT_TRUE(unset.passed) << "KALVOSH_KERNEL unset:\n" << unset.output;
}

#endif

}  // namespace
}  // namespace kalvosh
