// Throughput of the check on subjects of growing length.
#include <benchmark/benchmark.h>

#include <string>

#include "check/kalvosh.h"

namespace {

void BM_FirstDisallowedDecimal(benchmark::State& state) {
  const std::string subject(static_cast<std::size_t>(state.range(0)), '7');
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::FirstDisallowed(subject, ".:/"));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstDisallowedDecimal)->Range(8, 1 << 16);

void BM_ReportCase(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvosh::KALVOSH(" IVX-12 ", "R- "));
  }
}
BENCHMARK(BM_ReportCase);

}  // namespace
