// The transform against a memcpy of the same array, measured in the same run:
// a memcpy is the least any pass over the array can cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "pedigree/vecutil.h"

namespace {

std::vector<double> randomvector(uint64_t n) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen) / double(n);
  return v;
}

double bestmemcpyseconds(double* dst, const double* src, uint64_t n) {
  double best = 1e30;
  for (int i = 0; i < 7; i++) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst, src, n * sizeof(double));
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Out of place from a fixed source, as the engine calls it; the copy is part
// of the cost.
void BM_fft(benchmark::State& state) {
  const unsigned long bits = state.range(0);
  const uint64_t n = uint64_t(1) << bits;
  std::vector<double> src = randomvector(n), dst(n);
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fft(dst.data(), src.data(), n, bits);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double memcpybest = bestmemcpyseconds(dst.data(), src.data(), n);
  state.counters["ns_per_element"] = best * 1e9 / double(n);
  state.counters["memcpy_ns_per_element"] = memcpybest * 1e9 / double(n);
  state.counters["ratio_to_memcpy"] = best / memcpybest;
}

}  // namespace

BENCHMARK(BM_fft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
