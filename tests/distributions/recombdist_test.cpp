// Expected crossovers per marker interval against full enumeration: every
// meiosis its own bit, the posterior of every pair of full vectors at the
// interval's two markers, and per meiosis D coth D crossovers when it
// recombines and D tanh D when it does not.
#include "distributions/recombdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/distributions/testdist.h"
#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// Expected crossovers in the interval from marker j to j + 1, over the
// meioses that are not a single child's meiosis from a founder; male
// (father's) and female meioses apart.
struct Expected {
  double male = 0, female = 0;
};

Expected bruteforcecrossovers(const brute::Bruteforce& b, unsigned long j) {
  std::vector<std::vector<double>> alpha, beta;
  b.messages(-1, alpha, beta);
  const unsigned long pj = b.positionof(j), pk = b.positionof(j + 1);
  const uint64_t n = b.nvectors;
  std::vector<double> right(n);
  for (uint64_t w = 0; w < n; w++) right[w] = b.lik[j + 1][w] * beta[pk][w];
  // S[d]: posterior weight of the left and right vectors differing by d,
  // before the transition.
  std::vector<double> S(n, 0.0);
  for (uint64_t w = 0; w < n; w++)
    for (uint64_t d = 0; d < n; d++) S[d] += alpha[pj][w] * right[w ^ d];
  std::vector<double> theta(b.nfull);
  for (unsigned k = 0; k < b.nfull; k++) {
    const int m = options->sexspecific ? (b.meioses[k].male ? 1 : 2) : 0;
    theta[k] = brute::haldane(b.map->markerpos[m][j + 1] - b.map->markerpos[m][j]);
  }
  std::vector<double> prec(b.nfull, 0.0);
  double norm = 0;
  for (uint64_t d = 0; d < n; d++) {
    double t = S[d];
    for (unsigned k = 0; k < b.nfull; k++) t *= (d >> k) & 1 ? theta[k] : 1 - theta[k];
    norm += t;
    for (unsigned k = 0; k < b.nfull; k++)
      if ((d >> k) & 1) prec[k] += t;
  }
  Expected e;
  for (unsigned k = 0; k < b.nfull; k++) {
    Person* parent = b.meioses[k].parent;
    if (!parent->mother && !parent->children->next) continue;
    const double D = -0.5 * std::log(1 - 2 * theta[k]);
    const double p = prec[k] / norm;
    const double x = D == 0 ? 0 : p * D / std::tanh(D) + (1 - p) * D * std::tanh(D);
    (b.meioses[k].male ? e.male : e.female) += x;
  }
  return e;
}

// The crossover distribution fed with what the engine hands over for one
// family, in the engine's order.
struct Fedrecomb {
  testdist::Cleanregistry clean;
  Recombdist* d;
  Fedrecomb(Family* family, const Map* map, const Caught& got) {
    d = Recombdist::getrecombdist();
    Distribution::map = map;
    d->reset(map->npos);
    d->families.push_back(family);
    d->inactive = 0;
    d->nextfam(0, nullptr);
    std::vector<double> scratch(family->numiv);
    for (const auto& call : got.order) {
      if (call.first != "rpt") continue;
      Recombcall r = got.rpt.at(call.second);
      d->setinterval(scratch.data(), r.work.data(), r.lqhat.data(), call.second, r.theta, r.thetaf);
    }
    d->calcxovers();
  }
};

class Crossovers : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Crossovers, ExpectedCrossoversEqualFullEnumeration) {
  const Case c = cases()[std::get<0>(GetParam())];
  Fixture s(c, std::get<1>(GetParam()));
  Caught got = s.run(1);
  if (s.family->bits == 0 || !got.informative) GTEST_SKIP() << "no bits or no informative marker";
  Fedrecomb fed(s.family.get(), s.map.get(), got);
  brute::Bruteforce b(s.family.get(), s.map.get());
  for (unsigned long j = 0; j + 1 < s.map->nmarkers; j++) {
    const Expected e = bruteforcecrossovers(b, j);
    if (c.sexspecific) {
      EXPECT_NEAR(fed.d->xover(0, j), e.male, 1e-9) << "male, interval " << j;
      EXPECT_NEAR(fed.d->xover_female(0, j), e.female, 1e-9) << "female, interval " << j;
    } else {
      EXPECT_NEAR(fed.d->xover(0, j), e.male + e.female, 1e-9) << "interval " << j;
    }
  }
}

string crossovername(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  return testdist::casename(cases()[std::get<0>(info.param)].name, std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Pedigrees, Crossovers,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(cases().size())), ::testing::Bool()),
                         crossovername);

// Pseudo-autosomal runs give the crossover distribution no nextfam (the
// null walk feeds only the mpt, spt and dpt point types). A family taken
// without an interval between informative markers (typed at one marker, or
// at none) still has its record, as nextfam makes it: D crossovers per
// counted meiosis, the map's expectation. The family after it keeps its own
// crossovers, those of full enumeration, and a last family without an
// interval has its record as well.
TEST(Crossoverrecords, FamiliesWithoutIntervalsOnThePseudoautosomalPath) {
  Fixture s(cases()[3], false);  // four children, untyped parents, missing genotypes
  const Caught got = s.run(1);
  ASSERT_FALSE(got.rpt.empty());
  // Two children of untyped parents: four counted meioses.
  std::unique_ptr<Family> without(makefamily("F0", cases()[1].members));
  testdist::Cleanregistry clean;
  Recombdist* d = Recombdist::getrecombdist();
  Distribution::map = s.map.get();
  Distribution::nullconstant = false;
  d->reset(s.map->npos);
  d->inactive = 0;
  std::vector<double> scratch(s.family->numiv);
  for (Family* f : {without.get(), s.family.get(), without.get()}) {
    d->families.push_back(f);
    if (f != s.family.get()) continue;
    for (const auto& call : got.order) {
      if (call.first != "rpt") continue;
      Recombcall r = got.rpt.at(call.second);
      d->setinterval(scratch.data(), r.work.data(), r.lqhat.data(), call.second, r.theta, r.thetaf);
    }
  }
  d->calcxovers();
  brute::Bruteforce b(s.family.get(), s.map.get());
  for (unsigned long j = 0; j + 1 < s.map->nmarkers; j++) {
    const double D = Recombdist::morgans(s.map->theta[0][j], s.map->markerpos[0][j + 1] - s.map->markerpos[0][j]);
    for (unsigned long f : {0, 2}) {
      EXPECT_EQ(d->nbits(f), 4u);
      EXPECT_NEAR(d->xover(f, j), 4 * D, 1e-12) << "family " << f << ", interval " << j;
    }
    const Expected e = bruteforcecrossovers(b, j);
    EXPECT_NEAR(d->xover(1, j), e.male + e.female, 1e-9) << "interval " << j;
  }
}

}  // namespace

namespace {

// Crossovers from recombinations: never negative, never infinite or NaN.
TEST(Recombtoxovers, EdgeValues) {
  const double t10 = brute::haldane(10), D10 = 0.1;
  const struct {
    const char* what;
    double theta, cm, rec;
    unsigned long n, s;
    double want;
  } cases[] = {
      {"no data: the map's expectation", t10, 10, -1, 7, 2, 0.7},
      {"no counted meioses", t10, 10, 0.4, 0, 3, 0},
      {"no counted meioses, no data", t10, 10, -1, 0, 3, 0},
      {"no recombination with single-child founders", t10, 10, 0, 4, 2, 0},
      {"recombinations", t10, 10, 1.5, 4, 2, 1.5 * D10 / std::tanh(D10) + 4.5 * D10 * std::tanh(D10) - 2 * D10},
      {"zero distance", 0, 0, 0.3, 4, 0, 0},
      {"unlinked: the map's length", 0.5, 120, 2, 4, 0, 2 * 1.2 / std::tanh(1.2) + 2 * 1.2 * std::tanh(1.2)},
  };
  for (const auto& c : cases) {
    const double x = Recombdist::recombtoxovers(c.theta, c.cm, c.rec, c.n, c.s);
    EXPECT_TRUE(std::isfinite(x)) << c.what;
    EXPECT_GE(x, 0) << c.what;
    EXPECT_NEAR(x, c.want, 1e-12) << c.what;
  }
}

}  // namespace
