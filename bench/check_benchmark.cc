// The check against the peers that answer the same question: strspn and
// std::string_view::find_first_not_of over the allowed set as a text, and memchr, which reads
// the same bytes with the least work per byte and so marks the floor. Subjects are random
// allowed bytes, not one byte repeated.
#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KALVOSH_X86 1
#endif

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"
#include "report/report.h"

namespace {

constexpr std::string_view kDecimalMode = ".:/";
constexpr std::string_view kDecimalAllowed = ".:/0123456789";
constexpr std::string_view kHexadecimalAllowed = "0123456789AaBbCcDdEeFf";
constexpr std::string_view kTwentyExtrasMode = "D !\"#$%&'()*+,-./:;<=";
constexpr std::string_view kTwentyExtrasAllowed = "0123456789 !\"#$%&'()*+,-./:;<=";

// A subject of `size` bytes drawn from `allowed`, made once per size and kept.
const std::string& Subject(std::size_t size, std::string_view allowed) {
  static std::vector<std::pair<std::string, std::string>> made;
  const std::string key = std::to_string(size) + std::string(allowed);
  for (const auto& [k, subject] : made) {
    if (k == key) return subject;
  }
  std::mt19937 rng(static_cast<unsigned>(size));
  std::string subject(size, '\0');
  for (char& c : subject) c = allowed[rng() % allowed.size()];
  return made.emplace_back(key, std::move(subject)).second;
}

void Throughput(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define KALVOSH_SIZES ->Arg(8)->Arg(64)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 24)

// A mode given with each call, which builds the mode's set on every call unless the kernel
// compares its extra characters with the subject's bytes one by one (on x86 up to 4 of them).
void CheckEachCall(benchmark::State& state, std::string_view mode, std::string_view allowed) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)), allowed);
  for (auto _ : state) benchmark::DoNotOptimize(kalvosh::FirstDisallowed(subject, mode));
  Throughput(state);
}

// The same mode compiled once, before the calls.
void CheckCompiled(benchmark::State& state, std::string_view mode, std::string_view allowed) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)), allowed);
  const kalvosh::CompiledMode compiled(mode);
  benchmark::DoNotOptimize(&compiled);
  for (auto _ : state) benchmark::DoNotOptimize(compiled.FirstDisallowed(subject));
  Throughput(state);
}

void BM_Check(benchmark::State& state) { CheckEachCall(state, kDecimalMode, kDecimalAllowed); }
BENCHMARK(BM_Check) KALVOSH_SIZES;

void BM_CompiledMode(benchmark::State& state) {
  CheckCompiled(state, kDecimalMode, kDecimalAllowed);
}
BENCHMARK(BM_CompiledMode) KALVOSH_SIZES;

// Twenty extra characters: more than the x86 kernels compare one by one.
void BM_CheckTwentyExtras(benchmark::State& state) {
  CheckEachCall(state, kTwentyExtrasMode, kTwentyExtrasAllowed);
}
BENCHMARK(BM_CheckTwentyExtras)->Arg(8)->Arg(64)->Arg(1 << 10);

void BM_CompiledModeTwentyExtras(benchmark::State& state) {
  CheckCompiled(state, kTwentyExtrasMode, kTwentyExtrasAllowed);
}
BENCHMARK(BM_CompiledModeTwentyExtras)->Arg(8)->Arg(64)->Arg(1 << 10);

// A mode beside a counter that the caller stores before each call, as a mode kept in a record
// with its statistics is; Arg 0 stores the counter in a cache line of its own instead. With the
// mode's bytes read by a load that reaches over the counter, the call would wait for the store.
void BM_CheckModeBesideCounter(benchmark::State& state) {
  struct alignas(64) Line {
    char mode[8];
    std::uint64_t counter;
  };
  static Line lines[2];
  std::memcpy(lines[0].mode, kDecimalMode.data(), kDecimalMode.size());
  Line& stored = lines[state.range(0) == 0 ? 1 : 0];
  const std::string& subject = Subject(16, kDecimalAllowed);
  const std::string_view mode(lines[0].mode, kDecimalMode.size());
  for (auto _ : state) {
    ++stored.counter;
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(kalvosh::FirstDisallowed(subject, mode));
  }
}
BENCHMARK(BM_CheckModeBesideCounter)->Arg(0)->Arg(1);

// What compiling a mode costs: building its set once. Arg 0 is mode ".:/", 1 the twenty extras.
void BM_CompileMode(benchmark::State& state) {
  const std::string mode(state.range(0) == 0 ? kDecimalMode : kTwentyExtrasMode);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mode.data());
    const kalvosh::CompiledMode compiled(mode);
    benchmark::DoNotOptimize(&compiled);
  }
}
BENCHMARK(BM_CompileMode)->Arg(0)->Arg(1);

void BM_Strspn(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)), kDecimalAllowed);
  const std::string set(kDecimalAllowed);
  for (auto _ : state) benchmark::DoNotOptimize(std::strspn(subject.c_str(), set.c_str()));
  Throughput(state);
}
BENCHMARK(BM_Strspn) KALVOSH_SIZES;

void BM_FindFirstNotOf(benchmark::State& state) {
  const std::string_view subject =
      Subject(static_cast<std::size_t>(state.range(0)), kDecimalAllowed);
  for (auto _ : state) benchmark::DoNotOptimize(subject.find_first_not_of(kDecimalAllowed));
  Throughput(state);
}
BENCHMARK(BM_FindFirstNotOf) KALVOSH_SIZES;

// A byte that is not there: memchr reads the whole subject.
void BM_Memchr(benchmark::State& state) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)), kDecimalAllowed);
  // A byte search, not a string operation: no terminator is meant.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(subject.data(), 'x', subject.size()));
  Throughput(state);
}
BENCHMARK(BM_Memchr) KALVOSH_SIZES;

// Mode "H": 22 allowed bytes in three ranges.
void BM_CheckHexadecimal(benchmark::State& state) {
  const std::string& subject =
      Subject(static_cast<std::size_t>(state.range(0)), kHexadecimalAllowed);
  for (auto _ : state) benchmark::DoNotOptimize(kalvosh::FirstDisallowed(subject, "H"));
  Throughput(state);
}
BENCHMARK(BM_CheckHexadecimal)->Arg(64)->Arg(1 << 16);

void BM_StrspnHexadecimal(benchmark::State& state) {
  const std::string& subject =
      Subject(static_cast<std::size_t>(state.range(0)), kHexadecimalAllowed);
  const std::string set(kHexadecimalAllowed);
  for (auto _ : state) benchmark::DoNotOptimize(std::strspn(subject.c_str(), set.c_str()));
  Throughput(state);
}
BENCHMARK(BM_StrspnHexadecimal)->Arg(64)->Arg(1 << 16);

// Each kernel by name, on the set of mode ".:/", as far as this processor runs it.
void BM_ScanKernel(benchmark::State& state, kalvosh::ScanFunction scan) {
  const std::string& subject = Subject(static_cast<std::size_t>(state.range(0)), kDecimalAllowed);
  const kalvosh::CharSet set = kalvosh::AllowedSet(kDecimalMode);
  for (auto _ : state) benchmark::DoNotOptimize(scan(set, subject));
  Throughput(state);
}

#ifdef KALVOSH_X86
// The kernel before this one, kept to measure against: SSSE3 shuffles on tables made from the
// set in sixteen steps on each call, and the scalar loop below 32 bytes.
namespace previous {

__attribute__((target("ssse3"))) std::size_t Scan(const kalvosh::CharSet& set,
                                                  std::string_view text) noexcept {
  if (text.size() < 32) return kalvosh::ScanScalar(set, text);
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i row_bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  __m128i low_rows = _mm_setzero_si128();
  __m128i high_rows = _mm_setzero_si128();
  for (int h = 0; h < 16; ++h) {
    const auto row = static_cast<short>(set.Word(h >> 2) >> ((h & 3) * 16));
    const __m128i lanes = _mm_and_si128(_mm_shuffle_epi8(_mm_set1_epi16(row), spread), row_bit);
    const __m128i bit = _mm_and_si128(_mm_cmpeq_epi8(lanes, row_bit),
                                      _mm_set1_epi8(static_cast<char>(1 << (h & 7))));
    (h < 8 ? low_rows : high_rows) = _mm_or_si128(h < 8 ? low_rows : high_rows, bit);
  }
  const __m128i nibble = _mm_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i lo = _mm_and_si128(v, nibble);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i upper = _mm_cmpgt_epi8(hi, _mm_set1_epi8(7));
    const __m128i column = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high_rows, lo)),
                                        _mm_andnot_si128(upper, _mm_shuffle_epi8(low_rows, lo)));
    const __m128i hit = _mm_and_si128(column, _mm_shuffle_epi8(row_bit, hi));
    const int outside = _mm_movemask_epi8(_mm_cmpeq_epi8(hit, _mm_setzero_si128()));
    if (outside != 0) return i + static_cast<std::size_t>(__builtin_ctz(outside));
  }
  return i + kalvosh::ScanScalar(set, text.substr(i));
}

}  // namespace previous
#endif

const bool kKernelsRegistered = [] {
  for (const kalvosh::ScanKernel& kernel : kalvosh::ScanKernels()) {
    if (!kernel.supported) continue;
    const std::string name = "BM_ScanKernel/" + std::string(kernel.name);
    benchmark::RegisterBenchmark(name.c_str(), BM_ScanKernel, kernel.scan) KALVOSH_SIZES;
  }
#ifdef KALVOSH_X86
  if (__builtin_cpu_supports("ssse3")) {
    benchmark::RegisterBenchmark("BM_ScanKernel/previous", BM_ScanKernel, &previous::Scan)
        KALVOSH_SIZES;
  }
#endif
  return true;
}();

// The report's eighteen calls, one after the other, per iteration.
void BM_ReportCalls(benchmark::State& state) {
  const auto cases = kalvosh::ReportCases();
  for (auto _ : state) {
    for (const kalvosh::ReportCase& c : cases) {
      benchmark::DoNotOptimize(kalvosh::FirstDisallowed(c.subject, c.mode));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ReportCalls);

// The same with each mode compiled beforehand.
void BM_ReportCallsCompiled(benchmark::State& state) {
  std::vector<std::pair<std::string_view, kalvosh::CompiledMode>> calls;
  for (const kalvosh::ReportCase& c : kalvosh::ReportCases()) {
    calls.emplace_back(c.subject, kalvosh::CompiledMode(c.mode));
  }
  for (auto _ : state) {
    for (const auto& [subject, mode] : calls)
      benchmark::DoNotOptimize(mode.FirstDisallowed(subject));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(calls.size()));
}
BENCHMARK(BM_ReportCallsCompiled);

// The peer: find_first_not_of with each case's allowed set written out beforehand, each
// allowed byte once.
void BM_ReportCallsFindFirstNotOf(benchmark::State& state) {
  std::vector<std::pair<std::string_view, std::string>> calls;
  for (const kalvosh::ReportCase& c : kalvosh::ReportCases()) {
    std::string allowed;
    for (int b = 0; b < 256; ++b) {
      if (kalvosh::AllowedSet(c.mode).Contains(static_cast<unsigned char>(b))) {
        allowed += static_cast<char>(b);
      }
    }
    calls.emplace_back(c.subject, allowed);
  }
  for (auto _ : state) {
    for (const auto& [subject, allowed] : calls) {
      benchmark::DoNotOptimize(subject.find_first_not_of(allowed));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(calls.size()));
}
BENCHMARK(BM_ReportCallsFindFirstNotOf);

}  // namespace
