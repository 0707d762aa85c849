// The parametric likelihood calculator (trait-locus peeling of every
// inheritance vector, once per founder-couple orientation) against one left
// pass of the same family over 50 informative markers. Families of about
// 12, 16 and 20 bits with 0, 1 and 2 founder couples whose spouses differ in
// disease status (2^k peelings for k couples).
//
// Family: couple j (husband affected, wife unaffected; both unaffected for
// the symmetric case) has one child Aj; A0 marries A1 (or a typed spouse
// when there is one couple) and they have m children, m chosen for the bit
// count. Couples without an orientation difference add no peeling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmap.h"
#include "control/trait.h"
#include "engine/calc/calcparametric.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"

namespace {

const unsigned long MARKERS = 50;

struct Setup {
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map;
  std::unique_ptr<Probability> engine;
  Calcparametric* calc = nullptr;
  std::vector<double> prev, values, q;

  Setup(unsigned targetbits, int couples) {
    if (!options) options = new Options();
    options->nosplitting = true;
    family.reset(new Family("bench", 0));
    std::vector<std::string> fathers, mothers;
    auto add = [&](const std::string& id, int sex, int status, const std::string& f, const std::string& m) {
      Person* p = family->addperson(id, sex, static_cast<Diseasestatus>(status), 0, MISSING);
      fathers.push_back(f);
      mothers.push_back(m);
      return p;
    };
    // Two sides; side j has a couple (Hj x Wj -> Aj), or Aj is a founder.
    const int sides = 2;
    for (int j = 0; j < sides; j++) {
      const std::string a = "A" + std::to_string(j);
      if (j < std::max(couples, 1)) {
        const bool asym = j < couples;
        add("H" + std::to_string(j), 0, asym ? 2 : 1, "0", "0");
        add("W" + std::to_string(j), 1, 1, "0", "0");
        add(a, j, 2, "H" + std::to_string(j), "W" + std::to_string(j));
      } else {
        add(a, j, 1, "0", "0");
      }
    }
    // Grandchildren: 2 bits each.
    int m = 0;
    while (true) {
      add("G" + std::to_string(m), m % 2, m % 3 == 0 ? 1 : 2, "A0", "A1");
      m++;
      Family copy(*family);
      copy.organize(fathers, mothers);
      copy.countbits();
      if (copy.bits >= targetbits) break;
    }
    family->organize(fathers, mothers);
    family->countbits();

    map = benchmarkers(MARKERS);
    options->multipoint = true;
    engine.reset(new Probability(nullptr, nullptr, nullptr, nullptr, family.get(), map.get()));
    engine->theta.assign(map->theta[0].begin(), map->theta[0].end() - 1);

    // One trait and calculator for every setup, as in a run: never freed.
    static Trait* trait = [] {
      Trait* t = new Trait(0.9, 1, false);
      const double pen[3] = {0.02, 0.5, 0.9};
      for (int g = 0; g < 3; g++) t->penetrance[0][g] = pen[g];
      return t;
    }();
    calc = Calcparametric::getcalcparametric(trait);
    Calc::reset(family.get(), family->numiv);

    const uint32_t n = family->numiv;
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    q.assign(n, 0);
    for (double& x : q) x = u(gen);
    normal(q.data(), n);
    prev.assign(n, 0);
    values.assign(n, 0);
  }

  // One left pass over the markers: every step from the previous transform,
  // with the same single-locus vector (its enumeration is not timed).
  void leftpass() {
    const uint32_t n = family->numiv;
    double loglik = 0;
    std::copy(q.begin(), q.end(), values.begin());
    fft(prev.data(), values.data(), n, family->bits);
    for (unsigned long i = 1; i < MARKERS; i++) engine->findlq(prev.data(), prev.data(), values.data(), q.data(), i - 1, i, loglik);
  }
};

double seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_parametric(benchmark::State& state) {
  Setup s(static_cast<unsigned>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> calc, left, ratio;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    (*s.calc)(s.family.get());
    calc.push_back(seconds(t0));
    t0 = std::chrono::steady_clock::now();
    s.leftpass();
    left.push_back(seconds(t0));
    ratio.push_back(calc.back() / left.back());
  }
  state.counters["bits"] = s.family->bits;
  state.counters["couples"] = static_cast<double>(s.family->nasymmetricfoundercouples());
  state.counters["calc_ms"] = median(calc) * 1e3;
  state.counters["leftpass_ms"] = median(left) * 1e3;
  state.counters["calc_over_leftpass"] = median(ratio);
}

}  // namespace

BENCHMARK(BM_parametric)
    ->ArgsProduct({{12, 16, 20}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
