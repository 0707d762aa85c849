// The transform against a memcpy of the same array: the memory floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pedigree/vecutil.h"

namespace {

void BM_fft(benchmark::State& state) {
  const unsigned long bits = state.range(0);
  const uint64_t n = uint64_t(1) << bits;
  std::vector<double> v(n, 1.0 / n);
  for (auto _ : state) {
    fft(v.data(), v.data(), n, bits);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_element"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_memcpy(benchmark::State& state) {
  const uint64_t n = uint64_t(1) << state.range(0);
  std::vector<double> a(n, 1.0), b(n, 0.0);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n * sizeof(double));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_element"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_fft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
