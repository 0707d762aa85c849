#include "analyses/asmexp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <vector>

#include "analyses/asmpoly.h"
#include "analyses/modelweight.h"
#include "options/options.h"
#include "pedigree/numeric/convolve.h"
#include "tests/analyses/asmharness.h"

using namespace asmharness;

namespace {

class ASMexpTest : public ASMfixture {
 protected:
  std::unique_ptr<ASMexp> analysis(const string& pt, Modelweight* w, const string& name) {
    auto a = std::make_unique<ASMexp>(calc, pt);
    a->setweights(w);
    a->setupfiles(name, "");
    return a;
  }
};

// A family seen vector by vector: standardised scores z_j (null uniform over
// the vectors) and a posterior per point.
struct Vectors {
  std::vector<double> z;
  std::vector<std::vector<double>> post;
};

std::vector<Vectors> vectorsof(const std::vector<Toy>& toys) {
  Expected e = expect(toys);
  std::vector<Vectors> v;
  for (size_t f = 0; f < toys.size(); f++) {
    Vectors x;
    for (double s : toys[f].scores) x.z.push_back(e.sd[f] == 0 ? 0 : (s - e.mean[f]) / e.sd[f]);
    x.post = toys[f].post;
    v.push_back(x);
  }
  return v;
}

// ln LR_f at point p, summed over the vectors one by one in long double.
double loglr(const Vectors& v, unsigned long p, double a) {
  const std::vector<double>& post = v.post[p % v.post.size()];
  // Shifted by the largest exponent, as the values can be far beyond exp's range.
  double top = -1e300;
  for (double z : v.z) top = std::max(top, a * z);
  double h = 0, g = 0;
  for (size_t j = 0; j < v.z.size(); j++) {
    h += post[j] * std::exp(a * v.z[j] - top);
    g += std::exp(a * v.z[j] - top) / v.z.size();
  }
  return std::log(h) - std::log(g);
}

// P(Y >= t), Y = sum_f w_f z_f over every combination of the families'
// vectors, each family uniform over its vectors.
struct Nulltotal {
  std::map<double, double> dist{{0.0, 1.0}};
  Nulltotal(const std::vector<Vectors>& v, const std::vector<double>& w) {
    for (size_t f = 0; f < v.size(); f++) {
      std::map<double, double> next;
      for (auto& e : dist)
        for (double z : v[f].z) next[e.first + w[f] * z] += e.second / v[f].z.size();
      dist.swap(next);
    }
  }
  double tail(double t) const {
    double p = 0;
    for (auto& e : dist)
      if (e.first >= t) p += e.second;
    return p;
  }
};

TEST_F(ASMexpTest, AgainstBruteForceMaximisationAndTheLinearNpl) {
  std::vector<Toy> toys = {
      {{0, 1, 2, 3}, {{0, 0, 0.2, 0.8}, {0.1, 0.1, 0.3, 0.5}, {0.25, 0.25, 0.25, 0.25}}},
      {{0, 0, 1, 4, 1, 0, 2, 0}, {{0, 0, 0, 0.5, 0, 0, 0.5, 0}, {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}}},
      {{0, 1, 2, 3}, {{0.7, 0.3, 0, 0}, {0.25, 0.5, 0.25, 0}}},
  };
  Expected e = expect(toys);
  std::vector<Vectors> v = vectorsof(toys);
  auto a = analysis("mpt", new Modelweightpower(0.5), "");
  ASMpoly lin(calc, "mpt", "lin", 1);
  lin.setweights(new Modelweightpower(0.5));
  lin.setupfiles("lin.mpt", "");
  chromosome(toys);
  compute(*a);
  compute(lin);
  const size_t nf = toys.size();
  std::vector<double> raw;
  for (double s : e.sd) raw.push_back(std::pow(s, 0.5));
  const std::vector<double> w = normalised(raw);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_NEAR(a->npl[p], lin.npl[p], 1e-12) << p;
    auto loglik = [&](double d) {
      double s = 0;
      for (size_t f = 0; f < nf; f++) s += loglr(v[f], p, d * w[f]);
      return s;
    };
    double dbest, lbest;
    gridmax(loglik, -20, 20, 4e-4, dbest, lbest);
    EXPECT_NEAR(a->lod[p], lbest / std::log(10.0), 1e-6) << p;
    EXPECT_NEAR(a->dhat[p], dbest, 5e-3) << p;
    for (size_t f = 0; f < nf; f++) {
      EXPECT_NEAR(a->famlod[f][p], loglr(v[f], p, a->dhat[p] * w[f]) / std::log(10.0), 1e-10);
      EXPECT_NEAR(a->famnpl[f][p], w[f] * e.z[f][p], 1e-12);
      EXPECT_NEAR(a->familyinfo[f][p], 1 - (e.z2[f][p] - e.z[f][p] * e.z[f][p]), 1e-12);
    }
    EXPECT_TRUE(std::isfinite(a->info[p]));
  }
  EXPECT_EQ(a->totfile.name, "exp" + calc->describe() + "." + a->weights->describe() + ".mpt");
  lin.cleanup();
  a->cleanup();
}

// Perfect sharing in every family: the likelihood keeps rising with delta
// towards its limit, sum of -ln P0(top score), reached without overflow
// however large delta w z gets.
TEST_F(ASMexpTest, PerfectSharingReachesTheLimitWithoutOverflow) {
  std::vector<Toy> toys;
  for (int f = 0; f < 3; f++) toys.push_back({{0, 1, 2, 3, 0, 1, 2, 30}, {{0, 0, 0, 0, 0, 0, 0, 1}}});
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_GT(a->dhat[p], 5);
    EXPECT_LE(a->dhat[p], 99);
    EXPECT_NEAR(a->lod[p], 3 * std::log10(8.0), 1e-5);
    for (size_t f = 0; f < toys.size(); f++) EXPECT_TRUE(std::isfinite(a->famlod[f][p]));
    EXPECT_TRUE(std::isfinite(a->info[p]));
  }
  expcaller = a.get();
  EXPECT_NEAR(ASMexp::f_exp(5000, 0), 3 * std::log(8.0), 1e-9);
  const double low = 3 * loglr(vectorsof(toys)[0], 0, -5000);
  EXPECT_LT(low, -1e4);
  EXPECT_NEAR(ASMexp::f_exp(-5000, 0), low, 1e-9 * -low);
  a->cleanup();
}

// Two top scores close together: the likelihood still rises at delta 99,
// where dhat stops with the LOD there.
TEST_F(ASMexpTest, ClipAt99) {
  std::vector<Toy> toys = {{{0, 0, 0, 0, 0, 0, 2.99, 3}, {{0, 0, 0, 0, 0, 0, 0, 1}}},
                           {{0, 0, 0, 0, 0, 0, 2.99, 3}, {{0, 0, 0, 0, 0, 0, 0, 1}}}};
  std::vector<Vectors> v = vectorsof(toys);
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_EQ(a->dhat[p], 99);
    EXPECT_NEAR(a->lod[p], 2 * loglr(v[0], p, 99) / std::log(10.0), 1e-9);
    EXPECT_GT(a->lod[p], 0.5);
  }
  a->cleanup();
}

// The exact p-values of three small families against every combination of
// their vectors; the bracket allows the binning of the convolution.
TEST_F(ASMexpTest, ExactPvaluesAgainstEveryCombination) {
  options->nplexactp = options->lodexactp = true;
  std::vector<Toy> toys = {
      {{0, 1, 2, 3}, {{0, 0, 0.3, 0.7}, {0.1, 0.2, 0.3, 0.4}, {0.4, 0.3, 0.2, 0.1}}},
      {{0, 0, 1, 4, 1, 0, 2, 0}, {{0, 0, 0.1, 0.5, 0.1, 0, 0.3, 0}, {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}}},
      {{1, 2, 2, 5}, {{0.1, 0.2, 0.2, 0.5}, {0.6, 0.2, 0.1, 0.1}}},
  };
  std::vector<Vectors> v = vectorsof(toys);
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  const std::vector<double> w = normalised(std::vector<double>(3, 1.0));
  Nulltotal y(v, w);
  const double lo = y.dist.begin()->first, hi = y.dist.rbegin()->first;
  const double bin = (hi - lo) / 49999;
  // The signed LOD the model reaches when Y equals its null mean tilted by
  // d, and that mean.
  auto row = [&](double d, double& sum) {
    double k = 0;
    sum = 0;
    for (size_t f = 0; f < v.size(); f++) {
      double g = 0, m = 0;
      for (double z : v[f].z) {
        g += std::exp(d * w[f] * z) / v[f].z.size();
        m += w[f] * z * std::exp(d * w[f] * z) / v[f].z.size();
      }
      k += std::log(g);
      sum += m / g;
    }
    double l = (d * sum - k) / std::log(10.0);
    return d < 0 ? -l : l;
  };
  for (unsigned long p = 0; p < map.npos; p++) {
    const double s = a->npl[p] * std::sqrt(3.0);
    EXPECT_LE(a->nplpvalue[p], y.tail(s - 2 * bin) + 1e-12) << p;
    EXPECT_GE(a->nplpvalue[p], y.tail(s + 2 * bin) - 1e-12) << p;

    // The LOD's p-value: the tilted null mean at which the model's LOD
    // equals the observed one, found by bisection on delta.
    const double signedlod = a->dhat[p] < 0 ? -a->lod[p] : a->lod[p];
    double dlo = -5, dhi = 5, sum = 0;
    for (int i = 0; i < 100; i++) {
      double mid = (dlo + dhi) / 2;
      (row(mid, sum) < signedlod ? dlo : dhi) = mid;
    }
    row(dlo, sum);
    // One table step of delta moves the score sum by less than 0.01.
    EXPECT_LE(a->lodpvalue[p], y.tail(sum - 0.01 - 2 * bin) + 1e-9) << p;
    EXPECT_GE(a->lodpvalue[p], y.tail(sum + 0.01 + 2 * bin) - 1e-9) << p;
  }
  // The table rows pair a delta with its LOD and score sum; the signed LOD
  // never decreases along the table.
  for (unsigned long i = 0; i < ASMexp::tablesize; i += 250) {
    double sum;
    EXPECT_NEAR(a->lodtable[i], row(-5 + i * 0.001, sum), 1e-9) << i;
    EXPECT_NEAR(a->scoretable[i], sum, 1e-9) << i;
    EXPECT_LE(a->ptable[i], y.tail(sum - 2 * bin) + 1e-12) << i;
    EXPECT_GE(a->ptable[i], y.tail(sum + 2 * bin) - 1e-12) << i;
  }
  for (unsigned long i = 1; i < ASMexp::tablesize; i++) EXPECT_GE(a->lodtable[i], a->lodtable[i - 1]) << i;
  a->cleanup();
}

// One family sharing its top score: the observed LOD is the table's limit,
// -log10 P0(top), which no finite delta reaches. The table widens up to its
// cap and the LOD gets the null probability of the top score, P0(top).
TEST_F(ASMexpTest, LodAtTheTableLimitGetsTheTailPvalue) {
  options->lodexactp = true;
  std::vector<Toy> toys = {{{0, 1, 2, 3}, {{0, 0, 0, 1}}}};
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_NEAR(a->lod[p], std::log10(4.0), 1e-5);
    EXPECT_NEAR(a->lodpvalue[p], 0.25, 1e-6) << p;
  }
  EXPECT_LT(a->lodtable.back(), std::log10(4.0));
  EXPECT_LE(a->lodtable.front(), 0);
  a->cleanup();
}

// Two families with the scores 0 and 1, equally likely without linkage:
// standardised scores -1 and 1, weights 1, so Y takes -2, 0 and 2 with
// probabilities 1/4, 1/2 and 1/4. The observed data are every outcome of Y
// (each family sure of its score) and no data at all. The LOD p-value by
// its definition: each outcome of Y gets the LOD the model reaches when the
// observed sum equals it, signed like its delta, and the p-value of an
// observed signed LOD is the null probability of an outcome whose signed
// LOD is at least as large (within the maximiser's tolerance, as the
// LOD at an end is a limit that no delta reaches).
TEST_F(ASMexpTest, LodPvaluesAgainstEveryOutcomeByDefinition) {
  options->lodexactp = options->nplexactp = true;
  const std::vector<double> bottom = {1, 0}, top = {0, 1}, none = {0.5, 0.5};
  // Points 0 to 4: Y = -2, 0, 2, no data, 0.
  std::vector<Toy> toys = {{{0, 1}, {bottom, bottom, top, none, top}}, {{0, 1}, {bottom, top, top, none, bottom}}};
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  const std::vector<double> outcome = {-2, 0, 2}, chance = {0.25, 0.5, 0.25};
  auto signedlod = [](double y) {
    double best = 0, at = 0;
    for (double d = -60; d <= 60; d += 1e-3) {
      const double l = d * y - 2 * std::log(std::cosh(d));
      if (l > best) best = l, at = d;
    }
    return (at < 0 ? -best : best) / std::log(10.0);
  };
  const std::vector<double> observed = {-2, 0, 2, 0, 0};
  const std::vector<double> want = {1, 0.75, 0.25, 0.75, 0.75};
  for (unsigned long p = 0; p < map.npos; p++) {
    const double x = a->dhat[p] < 0 ? -a->lod[p] : a->lod[p];
    EXPECT_NEAR(x, signedlod(observed[p]), 1e-6) << p;
    double pvalue = 0;
    for (size_t k = 0; k < outcome.size(); k++)
      if (signedlod(outcome[k]) >= x - 1e-6) pvalue += chance[k];
    EXPECT_EQ(pvalue, want[p]) << p;
    EXPECT_NEAR(a->lodpvalue[p], pvalue, 1e-9) << p;
    // The NPL p-value of the observed sum itself agrees.
    EXPECT_NEAR(a->nplpvalue[p], pvalue, 1e-9) << p;
  }
  a->cleanup();
}

// Negative signed LODs widen the table downwards until it covers them.
TEST_F(ASMexpTest, TableWidensDownForNegativeLods) {
  options->lodexactp = true;
  std::vector<Toy> toys = {{{0, 1, 2, 3}, {{0.97, 0.01, 0.01, 0.01}}}, {{0, 1, 2, 3}, {{0.97, 0.01, 0.01, 0.01}}}};
  auto a = analysis("mpt", new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  ASSERT_LT(a->dhat[0], -5);
  EXPECT_LE(a->lodtable.front(), -a->lod[0]);
  EXPECT_GE(a->lodpvalue[0], 0.9);
  EXPECT_LE(a->lodpvalue[0], 1);
  a->cleanup();
}

// Families whose score cannot vary carry no information: every statistic
// is 0, and no quotient gives a NaN.
TEST_F(ASMexpTest, ScoresThatCannotVary) {
  options->nplexactp = options->lodexactp = true;
  std::vector<Toy> toys = {{{2, 2, 2, 2}, {{0, 0, 0.5, 0.5}}}, {{1, 1}, {{1, 0}}}};
  auto a = analysis("mpt", new Modelweighthodge, "");
  chromosome(toys);
  compute(*a);
  for (unsigned long p = 0; p < map.npos; p++) {
    for (double x : {a->lod[p], a->npl[p], a->info[p], a->dhat[p]}) EXPECT_EQ(x, 0) << p;
    EXPECT_EQ(a->nplpvalue[p], 1);
    for (int f = 0; f < 2; f++) EXPECT_EQ(a->famlod[f][p], 0);
  }
  a->cleanup();
}

// A power far past the range of doubles (sd^1000 overflows) weighs the
// family of the largest null spread alone, the others' weights being below
// 1e-190 of its: every number, exact p-values included, is that of weights
// 1 for it and 0 for the others. Likewise -1000 weighs the smallest spread.
TEST_F(ASMexpTest, ExtremePowersWeighTheExtremeSpreadAlone) {
  options->nplexactp = options->lodexactp = true;
  // Null spreads 1.118, 1.732 and 0.5.
  std::vector<Toy> toys = {
      {{0, 1, 2, 3}, {{0, 0, 0.2, 0.8}, {0.1, 0.1, 0.3, 0.5}}},
      {{0, 0, 0, 4}, {{0.1, 0.1, 0.1, 0.7}, {0.3, 0.3, 0.3, 0.1}}},
      {{0, 1, 1, 0}, {{0.4, 0.1, 0.1, 0.4}, {0.1, 0.4, 0.4, 0.1}}},
  };
  const struct {
    double power;
    std::vector<double> alone;
  } cases[] = {{1000, {0, 1, 0}}, {-1000, {0, 0, 1}}, {100000, {0, 1, 0}}};
  // The analyses stay registered until the test ends: they must live as long.
  std::vector<std::unique_ptr<ASMexp>> analyses;
  for (const auto& c : cases) {
    const string name = std::to_string(static_cast<long>(c.power));
    auto a = analysis("mpt", new Modelweightpower(c.power), "power" + name + ".mpt");
    auto file = new Modelweightfile();
    file->famids = {"F1", "F2", "F3"};
    file->famweights = c.alone;
    file->count = 3;
    auto b = analysis("mpt", file, "file" + name + ".mpt");
    chromosome(toys);
    compute(*a);
    compute(*b);
    for (size_t f = 0; f < toys.size(); f++)
      EXPECT_NEAR(a->famweight[0][f], std::sqrt(3.0) * c.alone[f], 1e-12) << c.power << " " << f;
    for (unsigned long p = 0; p < map.npos; p++) {
      for (auto m : {&ASMmodel::npl, &ASMmodel::lod, &ASMmodel::dhat, &ASMmodel::nplpvalue, &ASMmodel::lodpvalue}) {
        EXPECT_TRUE(std::isfinite(((*a).*m)[p])) << c.power << " " << p;
        EXPECT_NEAR(((*a).*m)[p], ((*b).*m)[p], 1e-9) << c.power << " " << p;
      }
    }
    analyses.push_back(std::move(a));
    analyses.push_back(std::move(b));
  }
}

// The p-value file goes next to the total table ("p" after the last "/"),
// only when a p-value is computed; the family information file has a line
// per family and no header. The information columns do not depend on the
// exact p-values.
TEST_F(ASMexpTest, CompanionFiles) {
  mkdir((dir.path() + "/res").c_str(), 0755);
  options->nplpfile = true;
  options->faminfo = true;
  std::vector<Toy> toys = {{{0, 1, 2, 3}, {{0, 0.2, 0.3, 0.5}}}, {{0, 1, 1, 3}, {{0.1, 0.2, 0.3, 0.4}}}};
  auto a = analysis("mpt", new Modelweightpower(1), "res/exp.mpt");
  chromosome(toys);
  a->output();
  EXPECT_FALSE(dir.exists("res/pexp.mpt"));
  EXPECT_FALSE(dir.exists("pres/exp.mpt"));
  char want[100];
  std::snprintf(want, sizeof want, "F1 %g\nF2 %g\n", std::sqrt(1.25), std::sqrt(1.1875));
  EXPECT_EQ(dir.read("res/iexp.mpt"), want);
  const string plain = dir.read("res/exp.mpt");

  options->nplexactp = true;
  chromosome(toys);
  a->output();
  std::vector<std::string> lines = splitlines(dir.read("res/pexp.mpt"));
  ASSERT_EQ(lines.size(), 50000u);
  EXPECT_EQ(numbers(lines[0]).at(1), 1);
  EXPECT_EQ(numbers(lines.back()).at(1), 0.0625);  // both at their top score
  // The same rows with the p-value column added.
  std::vector<std::string> before = splitlines(plain), after = splitlines(dir.read("res/exp.mpt"));
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 1; i < before.size(); i++) {
    std::vector<double> x = numbers(before[i]), y = numbers(after[i]);
    y.erase(y.begin() + 5);
    EXPECT_EQ(x, y) << i;
  }
}

}  // namespace
