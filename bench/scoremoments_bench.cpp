// The score-moment kernel: the posterior sums of one family at one point
// (Scoredistmoments::set) and the same with the vector scaled as it is read
// (setscaled, the linear models' normalisation), on a nuclear family of 16,
// 20 or 24 bits, for 1, 2 or 4 moments (the linear models without and with
// a family table, a polynomial model), with integer scores (tabled powers,
// as "pairs") or fractional ones (z formed per vector, as "all").
// Arguments: bits, moments, integer scores.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/benchmap.h"
#include "distributions/scoredistmoments.h"
#include "engine/calc/calcscore.h"
#include "options/options.h"

namespace {

// Hands out scores drawn once, the same for every family.
class Drawnscore : public Calcscore {
 public:
  std::vector<double> drawn;
  bool integral;
  Drawnscore(std::vector<double> s, bool i) : Calcscore("drawn"), drawn(std::move(s)), integral(i) {}
  void operator()(Family*) override {
    for (size_t i = 0; i < drawn.size() && i < numscores; i++) scores[i] = drawn[i];
  }
  void setupscorefamily(Family*) override {}
  void calc(double*, Family*) override {}
  bool isdiscrete() const override { return integral; }
};

void nostep(double*, double*, double, double) {}

struct Setup {
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map = benchmarkers(2);
  Scoredistmoments* dist = nullptr;
  std::vector<double> posterior;

  Setup(unsigned bits, unsigned long degree, bool integral) {
    if (!options) options = new Options();
    // Keeps the untyped parents, and so the bits.
    options->nosplitting = true;
    family = benchnuclear(bits);
    for (Person* p = family->first; p; p = p->next)
      if (p->mother) p->dstat = dsaffected;
    const uint64_t n = family->numiv;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> share(0, 2 * (static_cast<int>(bits) / 2 + 1));
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> scores(n);
    posterior.resize(n);
    double total = 0;
    for (uint64_t v = 0; v < n; v++) {
      scores[v] = share(rng) + (integral ? 0 : 0.25 * u(rng));
      posterior[v] = u(rng);
      total += posterior[v];
    }
    for (double& x : posterior) x /= total;
    Distribution::cleanup();
    dist = static_cast<Scoredistmoments*>(Scoredist::getscoredist("spt", new Drawnscore(scores, integral), degree));
    Calc::reset(family.get(), n << family->nasymmetricfoundercouples());
    Distribution::reset(*map);
    Distribution::takefamily(family.get(), nullptr, nostep);
  }
  ~Setup() { Distribution::cleanup(); }
};

void counters(benchmark::State& state, const Setup& s) {
  state.counters["vectors/s"] = benchmark::Counter(static_cast<double>(s.family->numiv) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void Moments(benchmark::State& state) {
  Setup s(static_cast<unsigned>(state.range(0)), state.range(1), state.range(2) != 0);
  for (auto _ : state) {
    s.dist->set(s.posterior.data(), 0);
    benchmark::ClobberMemory();
  }
  counters(state, s);
}

// Scaled up and back down in turn, so that the values stay where they are.
void Momentsscaled(benchmark::State& state) {
  Setup s(static_cast<unsigned>(state.range(0)), state.range(1), state.range(2) != 0);
  const double factors[2] = {1.5, 1 / 1.5};
  int k = 0;
  for (auto _ : state) {
    s.dist->setscaled(s.posterior.data(), factors[k ^= 1], s.family->numiv, 0);
    benchmark::ClobberMemory();
  }
  counters(state, s);
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int bits : {16, 20, 24})
    for (int degree : {1, 2, 4})
      for (int integral : {1, 0}) b->Args({bits, degree, integral});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Moments)->Apply(arguments);
BENCHMARK(Momentsscaled)->Apply(arguments);
