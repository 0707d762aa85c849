// The kernels of the passes on one family's vectors (16-24 bits): the step
// fused with the transform against the step and the transform of the
// library one after the other (the same bits), with and without the
// blocks' shared exponent rows, the product fused with the transform, the
// posterior between two markers, the normalisation with and without its
// flat/zero scan, and a founder couple's step alone, followed by the
// transform, and fused with it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/transition.h"
#include "pedigree/vecutil.h"

namespace {

struct Vectors {
  uint64_t n;
  unsigned bits;
  std::vector<double> in, out, other, aside;
  std::vector<uint8_t> weight;
  double power[64];
  explicit Vectors(unsigned b) : n(uint64_t(1) << b), bits(b), in(n), out(n), other(n), aside(n), weight(n) {
    std::mt19937_64 gen(b);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (uint64_t i = 0; i < n; i++) {
      in[i] = u(gen);
      other[i] = u(gen);
      weight[i] = static_cast<uint8_t>(__builtin_popcountll(i));
    }
    powertable(power, 0.05, 2 * b);
  }
};

// Runs kernel once per iteration on vectors of state.range(0) bits.
template <class Kernel>
void run(benchmark::State& state, Kernel kernel) {
  Vectors v(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    kernel(v);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.n * sizeof(double)));
}

void BM_stepfft(benchmark::State& state) {
  run(state, [](Vectors& v) { stepfft(v.out.data(), v.in.data(), v.weight.data(), v.power, v.n, v.bits); });
}

// The blocks sharing their exponent rows (popcounts: as many classes as
// the high part's counts) look their factors up once per step.
void BM_stepfft_shared(benchmark::State& state) {
  Weightblocks blocks;
  bool made = false;
  run(state, [&](Vectors& v) {
    if (!made) makeweightblocks(blocks, v.weight.data(), v.n, 32);
    made = true;
    stepfft(v.out.data(), v.in.data(), v.weight.data(), v.power, v.n, v.bits, &blocks);
  });
}

// What the fused kernel replaces: the step, then the library transform.
void BM_diagstep_then_fft(benchmark::State& state) {
  run(state, [](Vectors& v) {
    diagstep(v.out.data(), v.in.data(), v.weight.data(), v.power, v.n);
    fft(v.out.data(), v.out.data(), v.n, v.bits);
  });
}

void BM_mulfft(benchmark::State& state) {
  run(state, [](Vectors& v) { mulfft(v.out.data(), v.in.data(), v.other.data(), v.n, v.bits); });
}

// The posterior between two markers: both vectors moved to the position,
// their product normalised.
void BM_posterior(benchmark::State& state) {
  run(state, [](Vectors& v) {
    stepfft(v.out.data(), v.in.data(), v.weight.data(), v.power, v.n, v.bits);
    stepfft(v.aside.data(), v.other.data(), v.weight.data(), v.power, v.n, v.bits);
    vnormalby(v.out.data(), prodsum(v.out.data(), v.out.data(), v.aside.data(), v.n), v.n);
  });
}

// A marker's single-locus vector (random, not flat): normalised, then
// classified flat or zero in a second sweep, against both in one.
void BM_normal_then_scan(benchmark::State& state) {
  run(state, [](Vectors& v) {
    vnormal(v.in.data(), v.n);
    bool differs = false, nonzero = false;
    for (uint64_t i = 0; i < v.n; i++) {
      differs |= v.in[i] != v.in[0];
      nonzero |= v.in[i] != 0.0;
    }
    benchmark::DoNotOptimize(differs);
    benchmark::DoNotOptimize(nonzero);
  });
}

void BM_normalflags(benchmark::State& state) {
  run(state, [](Vectors& v) {
    bool differs, nonzero;
    vnormalflags(v.in.data(), v.n, differs, nonzero);
    benchmark::DoNotOptimize(differs);
    benchmark::DoNotOptimize(nonzero);
  });
}

// One founder couple of up to three children each side in the top bits,
// above the lowest 12, the other bits the founders' and the grandchildren's.
Couplemasks topcouple(unsigned b) {
  const unsigned k = b >= 18 ? 3 : (b - 12) / 2;
  Couplemasks m;
  m.husbandboundary = uint32_t(1) << (b - 2 * k);
  m.husband = ((1u << k) - 1) << (b - 2 * k);
  m.wifeboundary = uint32_t(1) << (b - k);
  m.wife = ((1u << k) - 1) << (b - k);
  m.shift = k;
  m.couplemask = m.husband | m.wife;
  m.grandchildmask = 0x3f;
  return m;
}

void BM_couplestep(benchmark::State& state) {
  run(state, [](Vectors& v) {
    couplestep(v.out.data(), v.in.data(), 0.05, topcouple(v.bits), true, v.weight.data(), v.power, v.n);
  });
}

// The couple's step, then the transform: what the fused kernel replaces.
void BM_couplestep_then_fft(benchmark::State& state) {
  run(state, [](Vectors& v) {
    couplestep(v.out.data(), v.in.data(), 0.05, topcouple(v.bits), true, v.weight.data(), v.power, v.n);
    fft(v.out.data(), v.out.data(), v.n, v.bits);
  });
}

void BM_couplestepfft(benchmark::State& state) {
  run(state, [](Vectors& v) {
    const Couplemasks m = topcouple(v.bits);
    couplestepfft(v.out.data(), v.in.data(), 0.05, &m, 1, v.weight.data(), v.power, v.n, v.bits);
  });
}

}  // namespace

BENCHMARK(BM_stepfft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stepfft_shared)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_diagstep_then_fft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mulfft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_posterior)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_normal_then_scan)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_normalflags)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_couplestep)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_couplestep_then_fft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_couplestepfft)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);
