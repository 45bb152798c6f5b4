// The speed goals. Each goal is a contest between one of our calls and its peer on the same
// inputs, run in one process: many rounds, each timing a batch of ours and a batch of the peer's
// (about 0.4 ms each, the side that goes first alternating), so that a change in the machine's
// load weighs on both halves of a round alike; the goals take their rounds in turn. A round's
// ratio is the peer's time per unit over ours; a goal is met when the median of the rounds'
// ratios reaches it. The 25th to 75th percentile of the ratios shows how far the rounds spread,
// and each line ends with the processors that its rounds ran on.
//
// usage: goals [--kernel=NAME] [--rounds=N] [--filter=TEXT]
//   --kernel=NAME  only the goals of the check, scanning with that kernel's functions (a name
//                  from check/scan_kernels.h, e.g. avx2) instead of the one the check chose, as
//                  on a processor where it is the best: the read loop is AVX2 for all but the
//                  AVX-512 kernel
//   --rounds=N     rounds per goal (default 1000)
//   --filter=TEXT  only the goals whose name contains TEXT
// Exits with 1 when a goal is missed, 2 on a wrong argument.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <x86intrin.h>
#define KALVOSH_X86 1
#endif

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/c_loops.h"
#include "bench/goals_caller.h"
#include "bench/interleave.h"
#include "bench/number_inputs.h"
#include "check/kalvosh.h"
#include "check/scan_kernels.h"
#include "kalvosh/kalvosh.h"
#include "report/report.h"
#include "text/value_text.h"

namespace {

using kalvosh::bench::AllowedText;
using kalvosh::bench::BatchSize;
using kalvosh::bench::Bytes;
using kalvosh::bench::Clock;
using kalvosh::bench::CurrentCpu;
using kalvosh::bench::Cycle;
using kalvosh::bench::Keep;
using kalvosh::bench::Looped;
using kalvosh::bench::ProcessorName;
using kalvosh::bench::Quantile;
using kalvosh::bench::Side;
using kalvosh::bench::SidePtr;
using kalvosh::bench::Subjects;
using kalvosh::bench::Timed;

// The C++ twins of the C loops in bench/c_loops.c, step for step.
[[gnu::noinline]] std::size_t CppLoopFirstDisallowed(const char* const* subjects,
                                                     std::size_t subject_count, std::size_t length,
                                                     std::string_view mode, std::size_t count) {
  std::size_t sum = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += kalvosh::FirstDisallowed(std::string_view(subjects[next], length), mode);
    next = next + 1 == subject_count ? 0 : next + 1;
  }
  return sum;
}

[[gnu::noinline]] std::size_t CppLoopCompiledFirstDisallowed(const char* const* subjects,
                                                             std::size_t subject_count,
                                                             std::size_t length,
                                                             const kalvosh::CompiledMode& mode,
                                                             std::size_t count) {
  std::size_t sum = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += mode.FirstDisallowed(std::string_view(subjects[next], length));
    next = next + 1 == subject_count ? 0 : next + 1;
  }
  return sum;
}

struct Goal {
  Goal(std::string what, double goal, SidePtr our_side, SidePtr peer_side)
      : name(std::move(what)),
        at_least(goal),
        ours(std::move(our_side)),
        peer(std::move(peer_side)) {}

  std::string name;
  double at_least;  // peer's time / ours
  SidePtr ours;
  SidePtr peer;
};

// ---------------------------------------------------------------------------------------------
// Measuring.

// Rounds of one goal in a row before the next goal's.
constexpr int kBlock = 50;

struct Verdict {
  double median;
  double low;          // 25th percentile
  double high;         // 75th percentile
  std::set<int> cpus;  // the processors the rounds ended on, where the system tells
};

// One goal's contest: its batch sizes and the ratios of the rounds run so far.
class Contest {
 public:
  explicit Contest(const Goal& goal)
      : goal_(&goal), ours_count_(BatchSize(*goal.ours)), peer_count_(BatchSize(*goal.peer)) {}

  const Goal& goal() const { return *goal_; }

  // A batch of ours and one of the peer's, the one that goes first turning each round; its
  // ratio kept when `count` says so.
  void Round(bool count) {
    double ours = 0;
    double peer = 0;
    if (rounds_++ % 2 == 0) {
      ours = goal_->ours->Run(ours_count_);
      peer = goal_->peer->Run(peer_count_);
    } else {
      peer = goal_->peer->Run(peer_count_);
      ours = goal_->ours->Run(ours_count_);
    }
    if (const int cpu = CurrentCpu(); cpu >= 0) cpus_.insert(cpu);
    if (!count || ours <= 0 || peer <= 0) return;  // warming up, or a clock that did not move
    ratios_.push_back((peer / static_cast<double>(peer_count_)) /
                      (ours / static_cast<double>(ours_count_)));
  }

  Verdict Result() const {
    if (ratios_.empty()) return {0, 0, 0, cpus_};
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    return {Quantile(sorted, 0.5), Quantile(sorted, 0.25), Quantile(sorted, 0.75), cpus_};
  }

 private:
  const Goal* goal_;
  std::size_t ours_count_;
  std::size_t peer_count_;
  int rounds_ = 0;
  std::vector<double> ratios_;
  std::set<int> cpus_;
};

// ---------------------------------------------------------------------------------------------
// Inputs.

constexpr std::string_view kDecimalMode = ".:/";
constexpr std::string_view kDecimalAllowed = ".:/0123456789";
// The mode of the caller's goals: the decimal digits and nine extra characters.
constexpr std::string_view kCallerMode = "D.:/-+abc!";
// The modes of the compiled mode's goals: one of each kind.
constexpr std::array<std::string_view, 5> kModes = {".:/", "H", "D.:/-+abc!", "R- ", "O"};

// ---------------------------------------------------------------------------------------------
// The peers that read the subject with the least work: the widest loads this processor has,
// OR-ed together.

#ifdef KALVOSH_X86
__attribute__((target("avx512f"))) std::uint64_t ReadAvx512(std::string_view text) noexcept {
  const char* p = text.data();
  __m512i a = _mm512_setzero_si512();
  __m512i b = a;
  __m512i c = a;
  __m512i d = a;
  std::size_t i = 0;
  for (; i + 256 <= text.size(); i += 256) {
    a = _mm512_or_si512(a, _mm512_loadu_si512(p + i));
    b = _mm512_or_si512(b, _mm512_loadu_si512(p + i + 64));
    c = _mm512_or_si512(c, _mm512_loadu_si512(p + i + 128));
    d = _mm512_or_si512(d, _mm512_loadu_si512(p + i + 192));
  }
  for (; i + 64 <= text.size(); i += 64) a = _mm512_or_si512(a, _mm512_loadu_si512(p + i));
  std::uint64_t rest = 0;
  for (; i < text.size(); ++i) rest |= static_cast<unsigned char>(p[i]);
  const __m512i all = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
  std::array<std::uint64_t, 8> lanes{};
  _mm512_storeu_si512(lanes.data(), all);
  for (const std::uint64_t lane : lanes) rest |= lane;
  return rest;
}

__attribute__((target("avx2"))) std::uint64_t ReadAvx2(std::string_view text) noexcept {
  const char* p = text.data();
  __m256i a = _mm256_setzero_si256();
  __m256i b = a;
  __m256i c = a;
  __m256i d = a;
  std::size_t i = 0;
  for (; i + 128 <= text.size(); i += 128) {
    a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  for (; i + 32 <= text.size(); i += 32)
    a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
  std::uint64_t rest = 0;
  for (; i < text.size(); ++i) rest |= static_cast<unsigned char>(p[i]);
  const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  return static_cast<std::uint64_t>(
             _mm_cvtsi128_si64(_mm_or_si128(half, _mm_srli_si128(half, 8)))) |
         rest;
}
#endif

struct WidestReads {
  std::string_view name;
  std::uint64_t (*read)(std::string_view text) noexcept;
};

// AVX-512 where the processor has it and `avx512` allows it, AVX2 otherwise; no function where
// there is neither.
WidestReads ChooseWidestReads([[maybe_unused]] bool avx512) {
#ifdef KALVOSH_X86
  if (avx512 && __builtin_cpu_supports("avx512f")) return {"AVX-512 reads", &ReadAvx512};
  if (__builtin_cpu_supports("avx2")) return {"AVX2 reads", &ReadAvx2};
#endif
  return {"", nullptr};
}

// ---------------------------------------------------------------------------------------------
// The check as the goals call it: the calls the check dispatches to the kernel it chose, or one
// kernel's functions by name.

struct DispatchedCheck {
  std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) const noexcept {
    return kalvosh::FirstDisallowed(subject, mode);
  }
  std::size_t Compiled(const kalvosh::CompiledMode& mode, std::string_view subject) const noexcept {
    return mode.FirstDisallowed(subject);
  }
};

struct NamedKernelCheck {
  const kalvosh::ScanKernel* kernel;

  std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) const noexcept {
    return kalvosh::CheckTexts(kernel->check, subject, mode);
  }
  // What CompiledMode does, with this kernel's scan.
  std::size_t Compiled(const kalvosh::CompiledMode& mode, std::string_view subject) const noexcept {
    const std::size_t index = kernel->scan(mode.allowed(), subject);
    return index == subject.size() ? 0 : index + 1;
  }
};

// The reading of a time stamp around the caller's work: on x86 the time stamp counter, fenced
// so that neither the call before nor the work after spills across it.
#ifdef KALVOSH_X86
std::uint64_t Stamp() noexcept {
  _mm_lfence();
  const std::uint64_t now = __rdtsc();
  _mm_lfence();
  return now;
}
#else
std::uint64_t Stamp() noexcept {
  return static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
}
#endif

// The caller's work timed on its own right after `call`, for each unit; the side's time is the
// sum of the work's times, in time stamp ticks.
template <class Call, class Work>
class CallerSide final : public Side {
 public:
  CallerSide(Call call, Work work) : call_(std::move(call)), work_(std::move(work)) {}
  double Run(std::size_t count) override {
    std::uint64_t ticks = 0;
    for (std::size_t i = 0; i < count; ++i) {
      call_();
      const std::uint64_t start = Stamp();
      work_();
      ticks += Stamp() - start;
    }
    return static_cast<double>(ticks);
  }

 private:
  Call call_;
  Work work_;
};

template <class Call, class Work>
SidePtr CallerAfter(Call call, Work work) {
  return std::make_unique<CallerSide<Call, Work>>(std::move(call), std::move(work));
}

// Stops the program when a subject is not allowed to its end: the contest would then not be
// the one its name says.
void RequireAllowed(std::size_t first_disallowed, const std::string& what) {
  if (first_disallowed != 0) {
    std::fprintf(stderr, "goals: %s: a subject is refused at %zu\n", what.c_str(),
                 first_disallowed);
    std::exit(2);
  }
}

template <class Check>
void AddCheckGoals(std::vector<Goal>& goals, const Check& check, const WidestReads& reads) {
  const std::string decimal_allowed(kDecimalAllowed);

  // The caller's scalar doubles and SSE2 integers, after a check and after strspn on 1 KiB.
  {
    const std::string allowed = AllowedText(kCallerMode);
    const auto subjects = std::make_shared<Subjects>(1024, allowed, 16, 1);
    for (std::size_t i = 0; i < subjects->size(); ++i) {
      RequireAllowed(check.FirstDisallowed((*subjects)[i], kCallerMode), "caller");
    }
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> near_one_half(0.25, 0.75);
    auto doubles = std::make_shared<std::vector<double>>();
    for (std::size_t i = 0; i < kalvosh::bench::kCallerDoubles; ++i) {
      doubles->push_back(near_one_half(random));
    }
    auto integers = std::make_shared<std::vector<std::uint32_t>>();
    for (std::size_t i = 0; i < kalvosh::bench::kCallerIntegers; ++i) {
      integers->push_back(static_cast<std::uint32_t>(random()));
    }
    auto ours = [check, subjects, next = Cycle(subjects->size())]() mutable {
      Keep(check.FirstDisallowed((*subjects)[next.Next()], kCallerMode) == 0 ? -1 : 0);
    };
    auto peer = [subjects, allowed, next = Cycle(subjects->size())]() mutable {
      Keep(std::strspn((*subjects)[next.Next()].data(), allowed.c_str()));
    };
    auto scalar = [doubles] { Keep(kalvosh::bench::CallerDoubles(doubles->data())); };
    auto sse2 = [integers] { Keep(kalvosh::bench::CallerIntegers(integers->data())); };
    goals.emplace_back("caller's doubles after check 1 KiB vs after strspn", 0.95,
                       CallerAfter(ours, scalar), CallerAfter(peer, scalar));
    goals.emplace_back("caller's SSE2 integers after check 1 KiB vs after strspn", 0.95,
                       CallerAfter(ours, sse2), CallerAfter(peer, sse2));
  }

  // Whole subjects in the first-level cache, against the widest loads: the date mode, then the
  // decimal and hexadecimal digits alone (named by their mode), each with its share to reach.
  if (reads.read != nullptr) {
    struct L1Mode {
      std::string_view mode;
      std::string_view name;  // after the size; empty for the date mode
      double at_least;
    };
    for (const L1Mode& m : {L1Mode{kDecimalMode, "", 0.75}, L1Mode{"D", ", mode \"D\"", 0.80},
                            L1Mode{"H", ", mode \"H\"", 0.70}}) {
      for (const std::size_t size : {4096, 8192, 16384, 32768}) {
        const auto subjects = std::make_shared<Subjects>(size, AllowedText(m.mode), 1, 2);
        const std::string_view subject = (*subjects)[0];
        RequireAllowed(check.FirstDisallowed(subject, m.mode), Bytes(size));
        goals.emplace_back(
            "check " + Bytes(size) + std::string(m.name) + " vs " + std::string(reads.name),
            m.at_least, Timed([check, subjects, subject, mode = m.mode] {
              Keep(check.FirstDisallowed(subject, mode));
            }),
            Timed([read = reads.read, subjects, subject] { Keep(read(subject)); }));
      }
    }
  }

  // Beyond it, against memchr looking for a byte that is not there.
  for (const std::size_t size : {std::size_t{1} << 16, std::size_t{1} << 24}) {
    const auto subjects = std::make_shared<Subjects>(size, kDecimalAllowed, 1, 4);
    const std::string_view subject = (*subjects)[0];
    RequireAllowed(check.FirstDisallowed(subject, kDecimalMode), Bytes(size));
    goals.emplace_back(
        "check " + Bytes(size) + " vs memchr", 0.95,
        Timed([check, subjects, subject] { Keep(check.FirstDisallowed(subject, kDecimalMode)); }),
        // A byte search, not a string operation: no terminator is meant.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        Timed([subjects, subject] { Keep(std::memchr(subject.data(), 'x', subject.size())); }));
  }

  // Short subjects, against strspn.
  for (const std::size_t size : {64, 65, 96, 128, 192, 256}) {
    const auto subjects = std::make_shared<Subjects>(size, kDecimalAllowed, 64, 5);
    for (std::size_t i = 0; i < subjects->size(); ++i) {
      RequireAllowed(check.FirstDisallowed((*subjects)[i], kDecimalMode), Bytes(size));
    }
    goals.emplace_back(
        "check " + Bytes(size) + " vs strspn", size == 64 ? 1.5 : 2.0,
        Timed([check, subjects, next = Cycle(subjects->size())]() mutable {
          Keep(check.FirstDisallowed((*subjects)[next.Next()], kDecimalMode));
        }),
        Timed([subjects, decimal_allowed, next = Cycle(subjects->size())]() mutable {
          Keep(std::strspn((*subjects)[next.Next()].data(), decimal_allowed.c_str()));
        }));
  }

  // A mode with twenty extra characters scattered over the bytes below 0x80, whose set each call
  // builds, against strspn, which builds its own.
  {
    constexpr std::string_view kManyExtras = "D!$&*+-;<>?@^_|~GKQWZ";
    const std::string allowed = AllowedText(kManyExtras);
    for (const std::size_t size : {16, 64, 256}) {
      const auto subjects = std::make_shared<Subjects>(size, allowed, 64, 14);
      for (std::size_t i = 0; i < subjects->size(); ++i) {
        RequireAllowed(check.FirstDisallowed((*subjects)[i], kManyExtras), Bytes(size));
      }
      goals.emplace_back(
          "check " + Bytes(size) + ", 20 extras vs strspn", 1.0,
          Timed([check, subjects, kManyExtras, next = Cycle(subjects->size())]() mutable {
            Keep(check.FirstDisallowed((*subjects)[next.Next()], kManyExtras));
          }),
          Timed([subjects, allowed, next = Cycle(subjects->size())]() mutable {
            Keep(std::strspn((*subjects)[next.Next()].data(), allowed.c_str()));
          }));
    }
  }

  // Long subjects refused early, at byte 10, as most bad input is: against strspn, which builds
  // its set on each call as the check does, and a compiled mode against a loop over a table of
  // the 256 bytes built before the calls. Both stop at the refused byte; so should the check.
  for (const std::string_view mode : {kDecimalMode, std::string_view("H")}) {
    const std::string allowed = AllowedText(mode);
    const auto table = std::make_shared<std::array<bool, 256>>();
    for (const char c : allowed) (*table)[static_cast<unsigned char>(c)] = true;
    const auto compiled = std::make_shared<kalvosh::CompiledMode>(mode);
    for (const std::size_t size : {std::size_t{1} << 10, std::size_t{4} << 10,
                                   std::size_t{16} << 10, std::size_t{64} << 10}) {
      const auto subjects = std::make_shared<Subjects>(size, allowed, 16, 13);
      subjects->Put(9, '!');
      for (std::size_t i = 0; i < subjects->size(); ++i) {
        if (check.FirstDisallowed((*subjects)[i], mode) != 10) {
          std::fprintf(stderr, "goals: early refusal: not refused at byte 10\n");
          std::exit(2);
        }
      }
      const std::string what = "refused at 10 of " + Bytes(size) + ", mode \"" + std::string(mode);
      goals.emplace_back("check " + what + "\" vs strspn", 1.0,
                         Timed([check, subjects, mode, next = Cycle(subjects->size())]() mutable {
                           Keep(check.FirstDisallowed((*subjects)[next.Next()], mode));
                         }),
                         Timed([subjects, allowed, next = Cycle(subjects->size())]() mutable {
                           Keep(std::strspn((*subjects)[next.Next()].data(), allowed.c_str()));
                         }));
      goals.emplace_back(
          "CompiledMode " + what + "\" vs table loop", 1.0,
          Timed([check, subjects, compiled, next = Cycle(subjects->size())]() mutable {
            Keep(check.Compiled(*compiled, (*subjects)[next.Next()]));
          }),
          Timed([subjects, table, next = Cycle(subjects->size())]() mutable {
            const std::string_view subject = (*subjects)[next.Next()];
            std::size_t i = 0;
            while (i < subject.size() && (*table)[static_cast<unsigned char>(subject[i])]) ++i;
            Keep(i);
          }));
    }
  }

  // A caller's stores around the mode: a mode beside a counter that the caller has just stored,
  // and a mode that the caller has just written (as one built on the stack is), against the same
  // calls with a mode that no store comes near. Both sides store the same counter bytes, so the
  // only difference is where the stores land. 16-byte subjects, where a stall is most of a call.
  {
    const auto subjects = std::make_shared<Subjects>(16, kDecimalAllowed, 64, 12);
    for (std::size_t i = 0; i < subjects->size(); ++i) {
      RequireAllowed(check.FirstDisallowed((*subjects)[i], kDecimalMode), "stores");
    }
    // The mode and the counter in one cache line; the static mode in a line of its own, its
    // counter in another.
    struct alignas(64) ModeAndCounter {
      std::array<char, 8> mode;
      std::uint64_t counter;
    };
    struct alignas(64) Line {
      std::array<char, 64> bytes;
    };
    const auto near = std::make_shared<ModeAndCounter>();
    const auto apart = std::make_shared<std::array<Line, 2>>();
    std::memcpy(near->mode.data(), kDecimalMode.data(), kDecimalMode.size());
    std::memcpy((*apart)[0].bytes.data(), kDecimalMode.data(), kDecimalMode.size());
    const std::string_view static_mode((*apart)[0].bytes.data(), kDecimalMode.size());
    const auto static_side = [check, subjects, apart, static_mode,
                              next = Cycle(subjects->size())]() mutable {
      std::uint64_t counter = 0;
      std::memcpy(&counter, (*apart)[1].bytes.data(), sizeof counter);
      ++counter;
      std::memcpy((*apart)[1].bytes.data(), &counter, sizeof counter);
      Keep(apart->data());
      Keep(check.FirstDisallowed((*subjects)[next.Next()], static_mode));
    };
    goals.emplace_back(
        "check 16 B, mode beside a counter just stored vs static mode", 1 / 1.05,
        Timed([check, subjects, near, next = Cycle(subjects->size())]() mutable {
          ++near->counter;
          Keep(near.get());
          Keep(check.FirstDisallowed((*subjects)[next.Next()],
                                     std::string_view(near->mode.data(), kDecimalMode.size())));
        }),
        Timed(static_side));
    // The mode's bytes written as one word just before the call.
    const auto written = std::make_shared<ModeAndCounter>();
    goals.emplace_back(
        "check 16 B, mode just written vs static mode", 1 / 1.05,
        Timed([check, subjects, written, next = Cycle(subjects->size())]() mutable {
          // One 4-byte store (a copy through a word of its own would itself wait for its stores).
          constexpr std::array<char, 4> kModeWord = {'.', ':', '/', '\0'};
          std::memcpy(written->mode.data(), kModeWord.data(), kModeWord.size());
          ++written->counter;
          Keep(written.get());
          Keep(check.FirstDisallowed((*subjects)[next.Next()],
                                     std::string_view(written->mode.data(), kDecimalMode.size())));
        }),
        Timed(static_side));
  }

  // The report's eighteen calls, against find_first_not_of with each case's allowed bytes.
  {
    const auto cases = kalvosh::ReportCases();
    std::vector<std::pair<std::string_view, std::string>> peer_calls;
    for (const kalvosh::ReportCase& c : cases)
      peer_calls.emplace_back(c.subject, AllowedText(c.mode));
    goals.emplace_back("report's 18 calls vs find_first_not_of", 3.0, Timed([check, cases] {
                         for (const kalvosh::ReportCase& c : cases) {
                           Keep(check.FirstDisallowed(c.subject, c.mode));
                         }
                       }),
                       Timed([peer_calls] {
                         for (const auto& [subject, allowed] : peer_calls) {
                           Keep(subject.find_first_not_of(allowed));
                         }
                       }));
  }

  // A compiled mode against the same mode given with each call, over modes of every kind.
  {
    auto compiled = std::make_shared<std::vector<kalvosh::CompiledMode>>();
    for (const std::string_view mode : kModes) compiled->emplace_back(mode);
    for (const std::size_t size : {1, 8, 16, 31, 32, 33, 48, 64, 65, 128, 256, 1024, 4096}) {
      // Subject i is checked against mode i % 5, drawn from what that mode allows.
      auto subjects = std::make_shared<std::vector<Subjects>>();
      for (std::size_t m = 0; m < kModes.size(); ++m) {
        subjects->emplace_back(size, AllowedText(kModes[m]), 12, static_cast<unsigned>(6 + m));
      }
      auto calls = std::make_shared<std::vector<std::pair<std::string_view, std::size_t>>>();
      for (std::size_t i = 0; i < 12; ++i) {
        for (std::size_t m = 0; m < kModes.size(); ++m) {
          calls->emplace_back((*subjects)[m][i], m);
          RequireAllowed(check.FirstDisallowed((*subjects)[m][i], kModes[m]), Bytes(size));
        }
      }
      goals.emplace_back(
          "CompiledMode " + Bytes(size) + " vs check", 0.97,
          Timed([check, subjects, calls, compiled, next = Cycle(calls->size())]() mutable {
            const auto& [subject, m] = (*calls)[next.Next()];
            Keep(check.Compiled((*compiled)[m], subject));
          }),
          Timed([check, subjects, calls, next = Cycle(calls->size())]() mutable {
            const auto& [subject, m] = (*calls)[next.Next()];
            Keep(check.FirstDisallowed(subject, kModes[m]));
          }));
    }
  }
}

constexpr int kReportDigits = 7;
constexpr std::size_t kLongestPerText = kalvosh::kLongestReportNumber;

// A side writing one number text per unit, taking `values` in turn.
template <class Value, class Write>
SidePtr Writing(std::vector<Value> values, Write write) {
  const std::size_t count = values.size();
  return Timed([values = std::move(values), write, area = std::array<char, 32>{},
                next = Cycle(count)]() mutable {
    Keep(write(values[next.Next()], area));
    Keep(area);
  });
}

void AddNumberGoals(std::vector<Goal>& goals) {
  using Area = std::array<char, 32>;
  const auto number_text = [](long double value, Area& area) {
    return kalvosh::NumberTextTo(area.data(), area.data() + area.size(), value, kReportDigits).ptr;
  };
  const auto to_chars = [](double value, Area& area) {
    return std::to_chars(area.data(), area.data() + area.size(), value, std::chars_format::general,
                         kReportDigits)
        .ptr;
  };
  const auto print = [](long double value, Area& area) {
    return std::snprintf(area.data(), area.size(), "%.7LG", value);
  };
  const auto widened = [](const std::vector<double>& values) {
    return std::vector<long double>(values.begin(), values.end());
  };
  const std::vector<double> doubles = kalvosh::bench::DoublesAcrossTheRange();
  const std::vector<double> whole = kalvosh::bench::WholeNumbersUpTo10To12();
  goals.emplace_back("NumberTextTo(x, 7) vs snprintf %.7LG, doubles", 12.0,
                     Writing(widened(doubles), number_text), Writing(widened(doubles), print));
  goals.emplace_back("NumberTextTo(x, 7) vs to_chars, doubles", 2.0,
                     Writing(widened(doubles), number_text), Writing(doubles, to_chars));
  goals.emplace_back("NumberTextTo(x, 7) vs to_chars, whole numbers to 10^12", 2.0,
                     Writing(widened(whole), number_text), Writing(whole, to_chars));
  // Many texts in one call against one call each, into one area one after another; a unit is
  // all the doubles.
  struct ManyTexts {
    std::vector<double> values;
    std::vector<long double> widened;
    std::vector<char> area;
    std::vector<std::size_t> ends;
  };
  const auto many = std::make_shared<ManyTexts>(
      ManyTexts{doubles, widened(doubles), std::vector<char>(doubles.size() * kLongestPerText),
                std::vector<std::size_t>(doubles.size())});
  goals.emplace_back(
      "NumberTextsTo(x, 7) vs NumberTextTo one by one, doubles", 2.0, Timed([many] {
        Keep(kalvosh::NumberTextsTo(many->values.data(), many->values.size(), kReportDigits,
                                    many->area.data(), many->area.size(), many->ends.data()));
        Keep(many->area);
      }),
      Timed([many] {
        char* at = many->area.data();
        char* const last = at + many->area.size();
        for (const long double value : many->widened) {
          at = kalvosh::NumberTextTo(at, last, value, kReportDigits).ptr;
        }
        Keep(at);
        Keep(many->area);
      }));
}

// The C interface (kalvosh/kalvosh.h) against the C++ calls it stands for, on the same inputs:
// within 1.05 times their time (a ratio of 1 / 1.05), from 64 bytes on.
void AddCInterfaceGoals(std::vector<Goal>& goals) {
  constexpr double kWithinFivePercent = 1 / 1.05;
  for (const std::size_t size : {std::size_t{64}, std::size_t{1024}, std::size_t{1} << 16}) {
    const std::size_t count = size < 4096 ? 64 : 1;
    const auto subjects = std::make_shared<Subjects>(size, kDecimalAllowed, count, 9);
    for (std::size_t i = 0; i < subjects->size(); ++i) {
      RequireAllowed(kalvosh_first_disallowed((*subjects)[i].data(), size, kDecimalMode.data(),
                                              kDecimalMode.size()),
                     Bytes(size));
    }
    // Both sides are loops over the subjects, the C interface's in C (bench/c_loops.c), where
    // its header calls the kernel inline, and its twin in C++.
    auto pointers = std::make_shared<std::vector<const char*>>();
    for (std::size_t i = 0; i < subjects->size(); ++i) pointers->push_back((*subjects)[i].data());
    goals.emplace_back(
        "kalvosh_first_disallowed " + Bytes(size) + " vs FirstDisallowed, loops in C and C++",
        kWithinFivePercent, Looped([pointers, size](std::size_t n) {
          return CLoopFirstDisallowed(pointers->data(), pointers->size(), size, kDecimalMode.data(),
                                      kDecimalMode.size(), n);
        }),
        Looped([pointers, size](std::size_t n) {
          return CppLoopFirstDisallowed(pointers->data(), pointers->size(), size, kDecimalMode, n);
        }));
    auto c_mode = std::make_shared<kalvosh_compiled_mode>();
    kalvosh_compile_mode(c_mode.get(), kDecimalMode.data(), kDecimalMode.size());
    const auto cpp_mode = std::make_shared<kalvosh::CompiledMode>(kDecimalMode);
    goals.emplace_back(
        "kalvosh_compiled_first_disallowed " + Bytes(size) + " vs CompiledMode, loops in C and C++",
        kWithinFivePercent, Looped([pointers, size, c_mode](std::size_t n) {
          return CLoopCompiledFirstDisallowed(pointers->data(), pointers->size(), size,
                                              c_mode.get(), n);
        }),
        Looped([pointers, size, cpp_mode](std::size_t n) {
          return CppLoopCompiledFirstDisallowed(pointers->data(), pointers->size(), size, *cpp_mode,
                                                n);
        }));
  }
  using Area = std::array<char, 32>;
  const std::vector<double> doubles = kalvosh::bench::DoublesAcrossTheRange();
  goals.emplace_back(
      "kalvosh_number_text(x, 7) vs NumberTextTo, doubles", kWithinFivePercent,
      Writing(doubles,
              [](double value, Area& area) {
                return kalvosh_number_text(area.data(), area.size(), value, kReportDigits);
              }),
      Writing(doubles, [](double value, Area& area) {
        return kalvosh::NumberTextTo(area.data(), area.data() + area.size(), value, kReportDigits)
            .ptr;
      }));
  goals.emplace_back("kalvosh_date_text vs DateText", kWithinFivePercent,
                     Writing(std::vector<int>{1, 9, 17, 28},
                             [](int day, Area& area) {
                               return kalvosh_date_text(area.data(), area.size(), 2024, 3, day);
                             }),
                     // The C++ call's text copied into the same buffer, where the caller
                     // wants it.
                     Writing(std::vector<int>{1, 9, 17, 28}, [](int day, Area& area) {
                       const std::string text = kalvosh::DateText(2024, 3, day);
                       std::memcpy(area.data(), text.data(), text.size());
                       return text.size();
                     }));
}

// The kernel that the check runs with (the fastest, or the one KALVOSH_KERNEL names).
const kalvosh::ScanKernel& ChosenKernel() { return kalvosh::ChosenScanKernel(); }

int Usage(const char* complaint) {
  std::fprintf(stderr,
               "goals: %s\nusage: goals [--kernel=NAME] [--rounds=N] [--filter=TEXT]\n"
               "kernels here:",
               complaint);
  for (const kalvosh::ScanKernel& kernel : kalvosh::ScanKernels()) {
    std::fprintf(stderr, " %.*s%s", static_cast<int>(kernel.name.size()), kernel.name.data(),
                 kernel.supported ? "" : " (not on this processor)");
  }
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const kalvosh::ScanKernel* named = nullptr;
  int rounds = 1000;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--kernel=", 0) == 0) {
      named = kalvosh::FindScanKernel(arg.substr(9));
      if (named == nullptr) return Usage("no kernel of that name");
      if (!named->supported) return Usage("this processor cannot run that kernel");
    } else if (arg.rfind("--rounds=", 0) == 0) {
      const std::string_view value = arg.substr(9);
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rounds);
      if (error != std::errc() || end != value.data() + value.size() || rounds < 1) {
        return Usage("--rounds takes a whole number from 1");
      }
    } else if (arg.rfind("--filter=", 0) == 0) {
      filter = arg.substr(9);
    } else {
      return Usage("unknown argument");
    }
  }

  const std::string_view chosen = ChosenKernel().name;
  // A kernel named on the command line stands for a processor where it is the best one: the
  // read loop is then as wide as the kernel's vectors, AVX-512 for that kernel only.
  const WidestReads reads = ChooseWidestReads(
      named == nullptr || named->name == ChosenKernel().name || named->name.starts_with("avx512"));
  std::printf("processor: %s\n", ProcessorName().c_str());
  if (named == nullptr) {
    std::printf("kernel: %.*s (the check's choice)\n", static_cast<int>(chosen.size()),
                chosen.data());
  } else {
    std::printf("kernel: %.*s (named; the check's choice is %.*s); the check's goals only\n",
                static_cast<int>(named->name.size()), named->name.data(),
                static_cast<int>(chosen.size()), chosen.data());
  }
  if (reads.read == nullptr) std::printf("no AVX2 or AVX-512: the read-loop goals are left out\n");
  std::printf(
      "%d rounds per goal; ratio = peer's time / ours, median (25th-75th percentile); the\n"
      "processors the rounds ran on\n\n",
      rounds);
  std::fflush(stdout);

  std::vector<Goal> goals;
  if (named == nullptr) {
    AddCheckGoals(goals, DispatchedCheck{}, reads);
    AddNumberGoals(goals);
    AddCInterfaceGoals(goals);
  } else {
    AddCheckGoals(goals, NamedKernelCheck{named}, reads);
  }

  std::vector<Contest> contests;
  std::size_t width = 0;
  for (const Goal& goal : goals) {
    if (goal.name.find(filter) == std::string::npos) continue;
    contests.emplace_back(goal);
    width = std::max(width, goal.name.size());
  }
  if (contests.empty()) return Usage("no goal's name contains the filter's text");
  // The goals take their rounds in turn, a block of them at a time, so that a slow spell of the
  // machine falls on every goal a little rather than on a few goals whole: a busy neighbour on
  // the same core slows one kind of code more than another, which moves the ratio itself. The
  // round before each block warms the caches and branch predictors for the goal again and is
  // not counted.
  for (int done = 0; done < rounds; done += kBlock) {
    for (Contest& contest : contests) {
      contest.Round(false);
      for (int round = done; round < std::min(done + kBlock, rounds); ++round) contest.Round(true);
    }
  }

  int missed = 0;
  for (const Contest& contest : contests) {
    const Goal& goal = contest.goal();
    const Verdict verdict = contest.Result();
    const bool met = verdict.median >= goal.at_least;
    missed += met ? 0 : 1;
    std::string cpus;
    for (const int cpu : verdict.cpus) cpus += (cpus.empty() ? "" : ",") + std::to_string(cpu);
    std::printf("%-*s  %6.3fx  (%.2f-%.2f)  goal %.2fx  %-6s  cpu %s\n", static_cast<int>(width),
                goal.name.c_str(), verdict.median, verdict.low, verdict.high, goal.at_least,
                met ? "met" : "MISSED", cpus.empty() ? "?" : cpus.c_str());
  }
  const auto measured = static_cast<int>(contests.size());
  std::printf("\n%d of %d goals met\n", measured - missed, measured);
  return missed == 0 ? 0 : 1;
}
