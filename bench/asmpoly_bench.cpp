// The statistics of one allele-sharing analysis for one chromosome: NPL,
// the LOD maximisation at every position and the information measure, for
// the linear model and the degree-2 polynomial model, with nfam families
// and npos positions (the arguments). The families' moments are drawn once
// from a fixed stream; tables are not written.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "analyses/asmpoly.h"
#include "analyses/modelweight.h"
#include "bench/benchmap.h"
#include "distributions/scoredist.h"
#include "engine/calc/calcscore.h"
#include "options/options.h"
#include "pedigree/family.h"

namespace {

struct Chromosome {
  Map map;
  std::vector<std::unique_ptr<Family>> families;
  std::unique_ptr<ASMpoly> analysis;
  std::vector<double> post, null;  // the moments a distribution would hold

  Chromosome(const string& type, unsigned long degree, unsigned long nfam, unsigned long npos) {
    benchmap(map, npos);
    analysis.reset(new ASMpoly(Calcqualitativescore::getcalcqualitativescore("all"), "mpt", type, degree));
    analysis->setweights(new Modelweightequal);
    // The distribution is shared with the analyses of earlier runs.
    analysis->distribution->families.clear();
    for (unsigned long f = 0; f < nfam; f++) {
      families.emplace_back(new Family("F" + std::to_string(f), 0));
      analysis->distribution->families.push_back(families.back().get());
    }
    // What initialize makes, filled with plausible moments: scores of
    // 4..16 distinct values standardised, posteriors leaning to sharing.
    analysis->ASMmodel::initialize();
    const unsigned long k = analysis->nmoments;
    post.assign(nfam * npos * k, 0.0);
    null.assign(nfam * k, 0.0);
    analysis->poststride = analysis->nullstride = k;
    analysis->postbase.assign(nfam, nullptr);
    analysis->nullbase.assign(nfam, nullptr);
    analysis->minscore.assign(nfam, 0.0);
    analysis->maxscore.assign(nfam, 0.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (unsigned long f = 0; f < nfam; f++) {
      analysis->nullmean[0][f] = 1;
      analysis->nullsd[0][f] = 0.5 + u(rng);
      analysis->minscore[f] = 1 - 1.5 * analysis->nullsd[0][f];
      analysis->maxscore[f] = 1 + 2.5 * analysis->nullsd[0][f];
      double* m0 = null.data() + f * k;
      analysis->nullbase[f] = m0;
      for (unsigned long d = 0; d < k; d++) m0[d] = d == 0 ? 0 : (d == 1 ? 1 : (d % 2 ? 0.3 : 2.5));
      analysis->postbase[f] = post.data() + f * npos * k;
      double z = u(rng) - 0.3;
      for (unsigned long p = 0; p < npos; p++) {
        z += 0.1 * (u(rng) - 0.5);
        double* m = post.data() + (f * npos + p) * k;
        for (unsigned long d = 0; d < k; d++) m[d] = d == 0 ? z : (d == 1 ? z * z + 0.2 : 0.5 * z);
      }
    }
    analysis->assignweights();
  }
};

void run(benchmark::State& state, const string& type, unsigned long degree) {
  Chromosome c(type, degree, state.range(0), state.range(1));
  for (auto _ : state) {
    c.analysis->run();
    benchmark::DoNotOptimize(c.analysis->lod.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void Linear(benchmark::State& state) { run(state, "lin", 1); }
void Polynomial2(benchmark::State& state) { run(state, "poly:2", 2); }

BENCHMARK(Linear)->Args({48, 180})->Args({300, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(Polynomial2)->Args({48, 180})->Args({300, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
