// The multipoint passes against the transform they are built on: one left
// pass and one right pass over 50 informative markers for families of 16,
// 20 and 24 bits, each marker step timed as a ratio to two transforms of the
// same size measured in the same run. A step cannot cost less than its two
// transforms; the element-wise work around them should add about one
// streaming pass.
//
// The single-locus vectors come from a small pool (the enumeration has its
// own cost and is not measured here); the lq store recomputes its rows from
// the stored transforms, as the memory plans that do not keep them do
// ("lq recomputed"), or keeps them ("lq kept") where memory allows.
//
// Pairwise IBD of all pairs (BM_pairibd): one posterior walk per position
// over the right pass's posteriors, 100 positions, as a ratio to the right
// pass steps that produce those posteriors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmap.h"
#include "engine/findibd.h"
#include "distributions/haplodist.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"

namespace {

const unsigned long MARKERS = 50;

// Single-locus rows for the q store: copies from a pool of four vectors.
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

unsigned long availablemb() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  unsigned long kb = 0;
  while (f >> key >> kb) {
    if (key == "MemAvailable:") return kb / 1024;
    f.ignore(1 << 10, '\n');
  }
  return 0;
}

struct Setup {
  unsigned bits;
  bool keeplq;
  unsigned long markers;
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map;
  std::vector<double> qbuf, lqbuf, lqhatbuf, work, out;
  std::unique_ptr<Rowstore> q, lq, lqhat;
  Pool pool;
  std::unique_ptr<Probability> engine;
  std::vector<double> fftvector;

  Setup(unsigned b, bool keep) : bits(b), keeplq(keep), markers(MARKERS) {
    if (!options) options = new Options();
    options->nosplitting = true;
    const uint64_t n = uint64_t(1) << bits;
    // Stored transforms (and kept left vectors) of every marker, and six
    // one-row vectors besides; fewer markers when memory is short.
    const unsigned long need = ((keeplq ? 2 : 1) * MARKERS + 10) * n * 8 / (1 << 20);
    if (need + 2048 > availablemb()) markers = (availablemb() - 2048) * (1 << 20) / (8 * n) / (keeplq ? 2 : 1) - 10;

    family = benchnuclear(bits);

    map = benchmarkers(markers);

    qbuf.assign(n, 0);
    lqbuf.assign(keeplq ? markers * n : n, 0);
    lqhatbuf.assign(markers * n, 0);
    work.assign(n, 0);
    out.assign(n, 0);
    q.reset(new Rowstore(qbuf.data(), qbuf.size(), 2));
    lq.reset(new Rowstore(lqbuf.data(), lqbuf.size(), 3));
    lqhat.reset(new Rowstore(lqhatbuf.data(), lqhatbuf.size(), 0));
    for (Rowstore* s : {q.get(), lq.get(), lqhat.get()}) s->nextfam(markers * n, n);
    std::mt19937 gen(bits);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    pool.rows.assign(4, std::vector<double>(n));
    for (auto& r : pool.rows) {
      for (double& x : r) x = u(gen);
      normal(r.data(), n);
    }
    options->multipoint = true;
    engine.reset(new Probability(q.get(), lq.get(), lqhat.get(), work.data(), family.get(), map.get()));
    q->probability = &pool;
    lq->probability = engine.get();
    engine->informative.assign(markers, true);
    engine->theta.assign(map->theta[0].begin(), map->theta[0].end() - 1);

    fftvector = pool.rows[0];
    leftpass();
  }

  // Seconds per transform of this size, measured now.
  double timefft() {
    const uint64_t n = uint64_t(1) << bits;
    const int reps = 10;
    fft(fftvector.data(), fftvector.data(), n, bits);
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++) fft(fftvector.data(), fftvector.data(), n, bits);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
  }

  void leftpass() {
    const uint64_t n = uint64_t(1) << bits;
    double loglik = 0;
    double* l0 = lq->getrow(0, false);
    pool.fromhere(0, l0);
    fft(lqhat->getrow(0, false), l0, n, bits);
    for (unsigned long i = 1; i < markers; i++) {
      double* r = q->getrow(i, true);
      engine->findlq(lqhat->getrow(i - 1, true), lqhat->getrow(i, false), lq->getrow(i, false), r, i - 1, i, loglik);
    }
  }

  void rightpass() {
    engine->ignoreuninformative();
    for (unsigned long a = markers; a-- > 0;) engine->findp(a, out.data());
  }
};

std::map<std::pair<unsigned, bool>, std::unique_ptr<Setup>> setups;

Setup& setup(unsigned bits, bool keeplq) {
  auto key = std::make_pair(bits, keeplq);
  if (!setups.count(key)) {
    setups.clear();  // one family's stores at a time
    setups[key].reset(new Setup(bits, keeplq));
  }
  return *setups[key];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times one pass per iteration and, right after it, the transform on the
// same machine state; the medians over the iterations are reported, as
// other work on the machine makes single timings wander.
template <class F>
void timepasses(benchmark::State& state, Setup& s, F pass) {
  std::vector<double> step, ffts, ratio;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    // a left pass starts at marker 0, a right pass at the last marker
    step.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (s.markers - 1));
    ffts.push_back(s.timefft());
    ratio.push_back(step.back() / (2 * ffts.back()));
  }
  state.counters["markers"] = static_cast<double>(s.markers);
  state.counters["fft_ms"] = median(ffts) * 1e3;
  state.counters["step_ms"] = median(step) * 1e3;
  state.counters["step_over_2fft"] = median(ratio);
}

void BM_leftpass(benchmark::State& state) {
  Setup& s = setup(static_cast<unsigned>(state.range(0)), false);
  timepasses(state, s, [&s] { s.leftpass(); });
}

void BM_rightpass(benchmark::State& state) {
  Setup& s = setup(static_cast<unsigned>(state.range(0)), state.range(1) != 0);
  if (state.range(1)) s.leftpass();  // the kept left vectors
  timepasses(state, s, [&s] { s.rightpass(); });
}

void BM_pairibd(benchmark::State& state) {
  Setup& s = setup(static_cast<unsigned>(state.range(0)), false);
  const unsigned long positions = 100;
  FindIBD ibd(s.family.get(), "all");
  const unsigned long npairs = ibd.countpairs();
  std::vector<double> p1(npairs), p2(npairs);
  std::vector<std::vector<double>> posteriors;  // the right pass's, cycled
  s.engine->ignoreuninformative();
  for (unsigned long a = 0; a < std::min(s.markers, positions); a++) {
    s.engine->findp(a, s.out.data());
    posteriors.push_back(s.out);
  }
  std::vector<double> walk, step, ratio;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (unsigned long a = 0; a < positions; a++)
      ibd.findposterior(posteriors[a % posteriors.size()].data(), p1.data(), p2.data());
    walk.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / positions);
    benchmark::DoNotOptimize(p1.data());
    t0 = std::chrono::steady_clock::now();
    s.rightpass();
    step.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / s.markers);
    ratio.push_back(walk.back() / step.back());
  }
  state.counters["pairs"] = static_cast<double>(npairs);
  state.counters["ibd_ms_per_pos"] = median(walk) * 1e3;
  state.counters["rightstep_ms"] = median(step) * 1e3;
  state.counters["ibd_over_rightstep"] = median(ratio);
}

// The most likely path and the haplotypes along it: the right pass hands
// over every marker's vector, from the last marker to the first, and marker
// 0 traces the path back and builds the haplotypes (written nowhere here).
class Benchpaths : public Haplodist {
 public:
  Benchpaths() : Haplodist("", "", "", "", "hpt") {}
  void reset(unsigned long points) override { Viterbidist::reset(points); }
  void printresults(const std::vector<int**>&, std::vector<int**>&, std::vector<int**>) override {}
};

void BM_viterbihaplotypes(benchmark::State& state) {
  Setup& s = setup(static_cast<unsigned>(state.range(0)), false);
  const uint32_t n = s.family->numiv;
  static Benchpaths* d = new Benchpaths;  // owned by the distribution registry
  Distribution::map = s.map.get();
  options->swaplqhat = false;
  delete[] d->calc->scores;
  d->calc->scores = new double[n];
  d->calc->numscores = n;
  d->calc->size(s.markers, n);
  d->reset(s.markers);
  d->families.assign(1, s.family.get());
  d->inactive = 0;
  d->nextfam(0, nullptr);
  Haplodist::graph = Probability::graph;
  std::vector<double> left, paths, ratio;
  std::vector<double> row(n);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    s.leftpass();
    auto t1 = std::chrono::steady_clock::now();
    for (unsigned long m = s.markers; m-- > 0;) {
      const std::vector<double>& r = s.pool.rows[m % s.pool.rows.size()];
      std::copy(r.begin(), r.end(), row.begin());
      d->set(row.data(), m);
    }
    auto t2 = std::chrono::steady_clock::now();
    left.push_back(std::chrono::duration<double>(t1 - t0).count());
    paths.push_back(std::chrono::duration<double>(t2 - t1).count());
    ratio.push_back(paths.back() / left.back());
  }
  state.counters["markers"] = static_cast<double>(s.markers);
  state.counters["leftpass_ms"] = median(left) * 1e3;
  state.counters["paths_ms"] = median(paths) * 1e3;
  state.counters["paths_over_leftpass"] = median(ratio);
}

}  // namespace

BENCHMARK(BM_pairibd)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_viterbihaplotypes)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_leftpass)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_rightpass)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({24, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
