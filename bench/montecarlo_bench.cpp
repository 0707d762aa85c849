// Monte Carlo paths: 1000 samples of one family of 16 or 20 bits over 50
// informative markers, after the left pass that stores the rows they are
// drawn from. Reported per family: the draws at all markers (all samples
// walking the change patterns together), the haplotype reconstruction of
// every sample (written nowhere), and the left pass for scale.
//
// The single-locus vectors come from a small pool of positive random
// vectors: every vector stays possible, as in a family with much missing
// data, so the samples spread over many change patterns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmap.h"
#include "distributions/montecarlo.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"

namespace {

const unsigned long MARKERS = 50;
const unsigned long SAMPLES = 1000;

class Pool : public Rowsource {
 public:
  std::vector<std::vector<double>> rows;
  double fromhere(unsigned long marker, double* row) override {
    const std::vector<double>& r = rows[marker % rows.size()];
    std::copy(r.begin(), r.end(), row);
    return 1;
  }
  void lqfromlqhat(int, double*) override {}
};

struct Setup {
  unsigned bits;
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map;
  std::vector<double> qbuf, lqbuf, lqhatbuf, work;
  std::unique_ptr<Rowstore> q, lq, lqhat;
  Pool pool;
  std::unique_ptr<Probability> engine;

  explicit Setup(unsigned b) : bits(b) {
    if (!options) options = new Options();
    options->nosplitting = true;
    options->multipoint = options->montecarlo = true;
    // Drawn, reconstructed, not written.
    options->compresshaplotypes = true;
    const uint64_t n = uint64_t(1) << bits;
    family = benchnuclear(bits);

    map = benchmarkers(MARKERS);
    qbuf.assign(n, 0);
    lqbuf.assign(MARKERS * n, 0);
    lqhatbuf.assign(MARKERS * n, 0);
    work.assign(n, 0);
    q.reset(new Rowstore(qbuf.data(), qbuf.size(), 2));
    lq.reset(new Rowstore(lqbuf.data(), lqbuf.size(), 0));
    lqhat.reset(new Rowstore(lqhatbuf.data(), lqhatbuf.size(), 0));
    for (Rowstore* s : {q.get(), lq.get(), lqhat.get()}) s->nextfam(MARKERS * n, n);
    std::mt19937 gen(bits);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    pool.rows.assign(4, std::vector<double>(n));
    for (auto& r : pool.rows) {
      for (double& x : r) x = u(gen);
      normal(r.data(), n);
    }
    engine.reset(new Probability(q.get(), lq.get(), lqhat.get(), work.data(), family.get(), map.get()));
    q->probability = &pool;
    engine->informative.assign(MARKERS, true);
    engine->theta.assign(map->theta[0].begin(), map->theta[0].end() - 1);
    engine->ignoreuninformative();
  }

  void leftpass() {
    const uint64_t n = uint64_t(1) << bits;
    double loglik = 0;
    double* l0 = lq->getrow(0, false);
    pool.fromhere(0, l0);
    fft(lqhat->getrow(0, false), l0, n, bits);
    for (unsigned long i = 1; i < MARKERS; i++) {
      double* r = q->getrow(i, true);
      engine->findlq(lqhat->getrow(i - 1, true), lqhat->getrow(i, false), lq->getrow(i, false), r, i - 1, i, loglik);
    }
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_montecarlo(benchmark::State& state) {
  Setup s(static_cast<unsigned>(state.range(0)));
  static Montecarlo* mc = new Montecarlo(SAMPLES, "", "", "", "", "");  // owned by the registry
  Distribution::map = s.map.get();
  mc->reset(MARKERS);
  mc->families.assign(1, s.family.get());
  mc->inactive = 0;
  Haplodist::graph = Probability::graph;
  Montecarlo::prob = s.engine.get();
  std::vector<double> left, draws, haplotypes;
  std::vector<double> row(s.family->numiv);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    s.leftpass();
    auto t1 = std::chrono::steady_clock::now();
    mc->nextfam(0, nullptr);
    std::chrono::steady_clock::time_point t2;
    for (unsigned long m = MARKERS; m-- > 0;) {
      mc->set(s.lq->getrow(m, true), m);
      s.pool.fromhere(m, row.data());
      if (m == 0) t2 = std::chrono::steady_clock::now();  // the last call also writes the haplotypes
      mc->set(row.data(), m);
    }
    auto t3 = std::chrono::steady_clock::now();
    left.push_back(std::chrono::duration<double>(t1 - t0).count());
    draws.push_back(std::chrono::duration<double>(t2 - t1).count());
    haplotypes.push_back(std::chrono::duration<double>(t3 - t2).count());
  }
  state.counters["leftpass_ms"] = median(left) * 1e3;
  state.counters["draws_ms"] = median(draws) * 1e3;
  state.counters["haplotypes_ms"] = median(haplotypes) * 1e3;
}

}  // namespace

BENCHMARK(BM_montecarlo)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
