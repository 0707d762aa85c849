// The statistics of the quantitative-trait analyses for one chromosome:
// the null model and the maximisation at every position of the variance-
// component analysis (over the inheritance vectors, and with pihat) and of
// the conditional-likelihood analysis, for nfam families at npos positions
// (the arguments). Families are sibships of 3 to 8 children (6 to 16 bits)
// with trait values drawn from a fixed stream; their vector distributions
// lean towards sharing and are written to the vector files once. Tables are
// not written.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "analyses/condlikmodel.h"
#include "analyses/varcompmodel.h"
#include "distributions/inherdist.h"
#include "options/options.h"
#include "tests/engine/testpedigree.h"

namespace {

using testped::Memberline;
using testped::Testfamily;

struct Chromosome {
  Map map;
  std::vector<std::unique_ptr<Testfamily>> families;
  string folder;

  Chromosome(unsigned long nfam, unsigned long npos) {
    if (!options) options = new Options();
    char t[] = "/tmp/morvane-qtlbench-XXXXXX";
    folder = mkdtemp(t);
    options->inherdistfolder = folder + "/iv";
    // The analyses' table names are checked where they are built.
    if (chdir(folder.c_str()) != 0) std::abort();
    map.npos = map.nmarkers = npos;
    map.between.assign(npos, true);
    map.leftmarker.assign(npos, 0);
    map.markerstep.assign(npos, true);
    map.position[0].assign(npos, 0.0);
    map.markername.assign(npos, "M");
    Output::map = &map;
    std::mt19937 rng(16);
    std::normal_distribution<double> y(0, 1);
    std::uniform_int_distribution<int> kids(3, 8);
    Inherdist* d = Inherdist::getinherdist("mpt");
    d->families.clear();
    d->reset(npos);
    for (unsigned long f = 0; f < nfam; f++) {
      std::vector<Memberline> m = {{0, -1, -1, false, y(rng)}, {1, -1, -1, false, MISSING}};
      for (int k = kids(rng); k > 0; k--) m.push_back({k % 2, 0, 1, false, y(rng)});
      families.emplace_back(new Testfamily(m, "F" + std::to_string(f)));
      Family* fam = families.back()->family;
      families.back()->sequentialbits();
      fam->nqtl = m.size() - 1;
      d->families.push_back(fam);
      std::vector<double> v(fam->numiv);
      for (unsigned long p = 0; p < npos; p++) {
        double lean = 0.2 + 1.5 * std::abs(std::sin(0.05 * p + f));
        for (uint32_t i = 0; i < fam->numiv; i++) v[i] = std::exp(-lean * __builtin_popcount(i)) * (1 + 0.1 * (i % 7));
        d->set(v.data(), p);
      }
    }
  }
  ~Chromosome() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

void run(benchmark::State& state, QTLmodel* (*make)()) {
  Chromosome c(static_cast<unsigned long>(state.range(0)), static_cast<unsigned long>(state.range(1)));
  std::unique_ptr<QTLmodel> m(make());
  for (auto _ : state) {
    m->initialize();
    m->run();
    benchmark::DoNotOptimize(m->lod.data());
  }
  Model::models.clear();
}

void BM_Varcomp(benchmark::State& state) {
  run(state, [] { return static_cast<QTLmodel*>(new Varcompmodel("mpt", true, true, false, -1, false, "t.mpt", "")); });
}
void BM_VarcompPihat(benchmark::State& state) {
  run(state, [] { return static_cast<QTLmodel*>(new Varcompmodel("mpt", true, true, false, -1, true, "t.mpt", "")); });
}
void BM_Condlik(benchmark::State& state) {
  run(state, [] { return static_cast<QTLmodel*>(new Condlikmodel("mpt", true, true, false, -1, "t.mpt", "")); });
}

}  // namespace

BENCHMARK(BM_Varcomp)->Args({100, 100})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_VarcompPihat)->Args({100, 100})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Condlik)->Args({100, 100})->Unit(benchmark::kSecond)->Iterations(1);
