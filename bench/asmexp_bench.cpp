// The statistics of one exponential allele-sharing analysis for one
// chromosome: NPL, the LOD maximisation at every position, the information
// measure, and with exact p-values the convolution of the null score sums
// and the LOD p-value table, with nfam families and npos positions (the
// arguments). The families' score distributions are drawn once from a fixed
// stream: 8 to 40 distinct scores each, as the "all" score of pedigrees of
// 16 to 24 bits has; tables are not written.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "analyses/asmexp.h"
#include "analyses/modelweight.h"
#include "bench/benchmap.h"
#include "distributions/distribution.h"
#include "engine/calc/calcscore.h"
#include "options/options.h"
#include "pedigree/family.h"

namespace {

struct Chromosome {
  Map map;
  std::vector<std::unique_ptr<Family>> families;
  std::unique_ptr<ASMexp> analysis;
  // What the score distribution would own.
  std::vector<std::vector<double>> values, nulls;
  std::vector<std::vector<std::vector<double>>> posts;

  Chromosome(unsigned long nfam, unsigned long npos, bool exact) {
    benchmap(map, npos);
    analysis.reset(new ASMexp(Calcqualitativescore::getcalcqualitativescore("all"), "mpt"));
    analysis->setweights(new Modelweightequal);
    analysis->distribution->families.clear();
    for (unsigned long f = 0; f < nfam; f++) {
      families.emplace_back(new Family("F" + std::to_string(f), 0));
      analysis->distribution->families.push_back(families.back().get());
    }
    analysis->ASMmodel::initialize();
    ASMexp& a = *analysis;
    a.lodexactp = a.nplexactp = exact;
    if (exact) {
      for (auto* t : {&a.ptable, &a.lodtable, &a.scoretable}) t->assign(ASMexp::tablesize, 0.0);
      a.lodpvalue.assign(npos, 0.0);
      a.nplpvalue.assign(npos, 0.0);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    values.resize(nfam);
    nulls.resize(nfam);
    posts.resize(nfam);
    a.nscores.assign(nfam, 0);
    a.scorevalues.assign(nfam, nullptr);
    a.nullprob.assign(1, std::vector<const double*>(nfam, nullptr));
    a.postprob.assign(nfam, std::vector<const double*>(npos, nullptr));
    a.zscore.assign(1, std::vector<std::vector<double>>(nfam));
    for (unsigned long f = 0; f < nfam; f++) {
      const unsigned long n = 8 + rng() % 33;
      double total = 0;
      for (unsigned long k = 0; k < n; k++) {
        values[f].push_back(static_cast<double>(k));
        // Null probabilities falling off towards high sharing.
        nulls[f].push_back(1.0 / (1 + k * k));
        total += nulls[f].back();
      }
      for (double& q : nulls[f]) q /= total;
      double lean = u(rng) - 0.3;
      posts[f].resize(npos);
      for (unsigned long p = 0; p < npos; p++) {
        lean += 0.05 * (u(rng) - 0.5);
        double s = 0;
        for (unsigned long k = 0; k < n; k++) {
          posts[f][p].push_back(nulls[f][k] * std::exp(lean * k / 4.0));
          s += posts[f][p].back();
        }
        for (double& q : posts[f][p]) q /= s;
        a.postprob[f][p] = posts[f][p].data();
      }
      a.nscores[f] = n;
      a.scorevalues[f] = values[f].data();
      a.nullprob[0][f] = nulls[f].data();
      a.zscore[0][f].assign(n, 0.0);
      double mean = 0, square = 0;
      for (unsigned long k = 0; k < n; k++) {
        mean += nulls[f][k] * values[f][k];
        square += nulls[f][k] * values[f][k] * values[f][k];
      }
      a.nullmean[0][f] = mean;
      a.nullsd[0][f] = std::sqrt(square - mean * mean);
    }
    expcaller = &a;
    a.assignweights();
  }
  // The registry must not keep an analysis that is gone.
  ~Chromosome() {
    std::vector<Model*>& m = Model::models;
    m.erase(std::remove(m.begin(), m.end(), analysis.get()), m.end());
  }
};

void Exponential(benchmark::State& state) {
  Chromosome c(state.range(0), state.range(1), state.range(2) != 0);
  for (auto _ : state) {
    c.analysis->run();
    benchmark::DoNotOptimize(c.analysis->lod.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// (families, positions, exact p-values)
BENCHMARK(Exponential)
    ->Args({48, 180, 0})
    ->Args({48, 180, 1})
    ->Args({300, 1000, 0})
    ->Args({300, 1000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
