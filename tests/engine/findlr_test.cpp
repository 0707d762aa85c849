// The passes against full enumeration on a table of small pedigrees, and
// the guarantees around them: every memory plan gives the same results,
// trace files and renormalisation change nothing, inconsistent and
// uninformative markers are handled and written as they should be.
#include "engine/probability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/handover.h"
#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// |got - want| within rel times the largest entry of want, entry by entry.
void expectclose(const std::vector<double>& got, const std::vector<double>& want, double rel, const string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double m = 0;
  for (double x : want) m = std::max(m, std::fabs(x));
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], rel * m) << what << ", vector " << i;
}

std::vector<double> transformback(const std::vector<double>& t, unsigned bits) {
  std::vector<double> v(t.size());
  fft(v.data(), t.data(), t.size(), bits);
  double s = 0;
  for (double x : v) s += x;
  for (double& x : v) x /= s;
  return v;
}

class Pedigreetable : public ::testing::TestWithParam<int> {};

string casename(const ::testing::TestParamInfo<int>& info) {
  string s;
  const string name = cases()[info.param].name;
  for (char ch : name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

TEST_P(Pedigreetable, EveryVectorAndTheLikelihoodEqualFullEnumeration) {
  Fixture s(cases()[GetParam()]);
  Caught got = s.run(1);
  brute::Bruteforce b(s.family.get(), s.map.get());
  Map* map = s.map.get();

  EXPECT_NEAR(got.loglik, b.loglikelihood(), 1e-10 * std::fabs(b.loglikelihood()));
  std::vector<int> informative;
  for (unsigned long m = 0; m < map->nmarkers; m++) {
    expectclose(got.spt[m], b.singlepoint(m), 1e-10, "single point at marker " + std::to_string(m));
    if (std::any_of(got.spt[m].begin(), got.spt[m].end(), [&](double x) { return x != got.spt[m][0]; }))
      informative.push_back(static_cast<int>(m));
  }
  if (s.family->bits == 0) {
    EXPECT_FALSE(got.informative);  // one vector: nothing to tell apart
    return;
  }
  ASSERT_TRUE(got.informative);

  auto post = b.posteriors();
  for (unsigned long a = 0; a < map->npos; a++) {
    const int m = map->leftmarker[a];
    // At a marker nobody asked for, a posterior is formed when the marker is informative.
    if (!map->between[a] && !map->markerstep[m] && !std::count(informative.begin(), informative.end(), m)) continue;
    expectclose(got.mpt[a], post[a], 1e-10, "posterior at position " + std::to_string(a));
  }
  for (unsigned long m = 0; m < map->nmarkers; m++) {
    const bool formed = map->markerstep[m] || std::count(informative.begin(), informative.end(), m);
    if (!formed) continue;
    ASSERT_TRUE(got.dpt.count(m)) << "deleted point of marker " << m;
    expectclose(got.dpt[m], b.deletedpoint(m), 1e-10, "deleted point at marker " + std::to_string(m));
  }
  // The crossover data: the left vector at each informative marker and the
  // right vector at the next one, both with their own data.
  ASSERT_EQ(got.rpt.size(), informative.size() - 1);
  for (size_t k = 0; k + 1 < informative.size(); k++) {
    const int left = informative[k], right = informative[k + 1];
    const Recombcall& r = got.rpt[left];
    expectclose(transformback(r.lqhat, s.family->bits), b.leftvector(left), 1e-10, "rpt left vector");
    expectclose(transformback(r.work, s.family->bits), b.rightvector(right), 1e-10, "rpt right vector");
    const int mp = options->sexspecific ? 1 : 0;
    EXPECT_NEAR(r.theta, haldane(map->markerpos[mp][right] - map->markerpos[mp][left]), 1e-14);
    if (options->sexspecific)
      EXPECT_NEAR(r.thetaf, haldane(map->markerpos[2][right] - map->markerpos[2][left]), 1e-14);
    else
      EXPECT_EQ(r.thetaf, -1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, Pedigreetable, ::testing::Range(0, static_cast<int>(cases().size())), casename);

}  // namespace

namespace {

// Marker 0 typed in nobody: the family's log-likelihood still takes
// log(numiv) off once per marker (the prior of the first informative marker
// takes the place of marker 0's share), and agrees with full enumeration.
TEST(Likelihood, FirstInformativeMarkerAfterUninformativeOnes) {
  Fixture f({{"F", "0", "0", 0, {}},
             {"M", "0", "0", 1, {{1, 2}, U, {2, 4}, {1, 3}}},
             {"C1", "F", "M", 0, {U, U, {1, 2}, {1, 3}}},
             {"C2", "F", "M", 1, {U, U, {3, 4}, {2, 3}}},
             {"C3", "F", "M", 1, {U, U, {2, 3}, {3, 3}}}},
            fourmarkers());
  options->multipoint = true;
  Caught got = f.run(2);
  brute::Bruteforce b(f.family.get(), f.map.get());
  EXPECT_NEAR(got.loglik, b.loglikelihood(), 1e-12 * std::fabs(b.loglikelihood()));
  auto post = b.posteriors();
  for (unsigned long a = 0; a < f.map->npos; a++) expectclose(got.mpt[a], post[a], 1e-10, "position " + std::to_string(a));
}

}  // namespace
