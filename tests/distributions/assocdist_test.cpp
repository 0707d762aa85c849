/*
 * Checks the first three raw moments of a weighted allele count kept by the association
 * distribution against a brute-force sum, for the none, family and linkage corrections. The sum
 * runs over inheritance vectors and founder allele assignments. The fixture points both static map
 * pointers at one two-marker map before each test. It hands families in as the driver does: a push
 * onto families, then nextfam. Further tests pin hand-worked values, the agreement of corrections
 * when founders are typed, the split between input and own frequencies, and how getassocdist
 * shares instances, maps point indices to markers and refuses bad input.
 */
#include "distributions/assocdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/calc/calcassoc.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/calc/assoctest.h"

using namespace assoctest;
using testped::Memberline;
using testped::Testfamily;

namespace {

class Assocmomentdist : public testing::Test {
 protected:
  testdist::Cleanregistry registry;
  Calcguard guard;
  // Two positions per interval: the marker and one between.
  std::unique_ptr<Map> map = makemap({{0.2, 0.5, 0.3}, {0.6, 0.4}}, 2);
  // Calcassoc and Distribution each read a static map pointer, so both are aimed at this fixture's
  // map before any res or set call.
  void SetUp() override {
    Calcassoc::map = map.get();
    Distribution::map = map.get();
    testped::testoptions()->sexlinked = false;
  }
  // Only Distribution::map is cleared; a test that installs its own map leaves Calcassoc::map to
  // be overwritten by the next SetUp.
  void TearDown() override { Distribution::map = nullptr; }

  // Takes the family as the driver does: into the list, then nextfam.
  void take(Assocdist& d, Testfamily& t) {
    // Each call appends a famdata record, so a second take gives size 2 below; the moments appear
    // only once set runs.
    d.families.push_back(t.family);
    d.nextfam(0, nullptr);
  }
};

// E[T], E[T^2], E[T^3] of allele index k at marker m from the definition:
// every inheritance vector (weighted by pi, or equally), every assignment of
// "allele k or not" to the founder alleles. With unrelated, every person
// carries two founder alleles of its own.
std::vector<double> bruteforce(Testfamily& t, Calcassoc& c, unsigned long m, unsigned long /*k*/, double f,
                               const std::vector<double>& pi, bool unrelated) {
  const size_t n = t.persons.size();
  std::vector<double> w(n);
  // w holds each person's weight at marker m, which multiplies that person's count of allele k in
  // T.
  for (size_t i = 0; i < n; i++) w[i] = c.assign(t.persons[i], m);
  // Without relatedness one fixed pattern stands in place of the inheritance vectors, so pi is not
  // read and total is 1.
  const uint32_t nv = unrelated ? 1 : t.family->numiv;
  int nfa = 0;
  // Two founder alleles per founder, or per person when unrelated: threegenerations gives 6
  // (persons 0, 1 and 4), unrelated 14, so x spans 64 or 16384 values.
  for (Person* p : t.persons) nfa += (unrelated || !p->mother) ? 2 : 0;
  double total = 0;
  for (uint32_t v = 0; v < nv; v++) total += pi.empty() ? 1.0 : pi[v];
  std::vector<double> out(3, 0.0);
  std::vector<int> pat(n), mat(n);
  for (uint32_t v = 0; v < nv; v++) {
    if (unrelated) {
      // Person i owns founder alleles 2i and 2i+1, so no allele is shared.
      for (size_t i = 0; i < n; i++) pat[i] = 2 * i, mat[i] = 2 * i + 1;
    } else {
      // decode yields, for vector v, the founder-allele index each person inherits on the paternal
      // and maternal side.
      testped::decode(t, v, true, pat, mat);
    }
    // Dividing by total makes the weights sum to 1 even if pi does not; with no pi each vector
    // counts 1/nv.
    const double g = (pi.empty() ? 1.0 : pi[v]) / total;
    // Bit a of x says whether founder allele a is allele k, which happens with probability f.
    for (uint32_t x = 0; x < (1u << nfa); x++) {
      double pr = 1, T = 0;
      for (int a = 0; a < nfa; a++) pr *= ((x >> a) & 1) ? f : 1 - f;
      for (size_t i = 0; i < n; i++) T += w[i] * (((x >> pat[i]) & 1) + ((x >> mat[i]) & 1));
      // Worked case: one person of weight 1 and f = 0.25 give T = 0, 1, 1, 2 with probabilities
      // 0.5625, 0.1875, 0.1875, 0.0625, so E[T] = 0.5, E[T^2] = 0.625 and E[T^3] = 0.875.
      for (int j = 0; j < 3; j++) out[j] += g * pr * std::pow(T, j + 1);
    }
  }
  return out;
}

// Three generations with a marriage-in, statuses of every kind, untyped
// persons and persons untyped at one marker.
std::unique_ptr<Testfamily> threegenerations() {
  // Persons 0, 1 and 4 have no parents; 2 and 3 are children of 0 and 1, and 5 and 6 of 2 and 4.
  auto t = std::make_unique<Testfamily>(std::vector<Memberline>{{0, -1, -1, true},
                                                               {1, -1, -1, false},
                                                               {0, 0, 1, true},
                                                               {1, 0, 1, false},
                                                               {1, -1, -1, true},
                                                               {0, 2, 4, true},
                                                               {1, 2, 4, false}},
                                        "F1");
  // Rows are persons and columns markers; person 0 is untyped at both markers, person 3 at the
  // second.
  const G g[7][2] = {{U, U},       {{1, 2}, {1, 1}}, {{2, 2}, {1, 2}}, {{1, 3}, U},
                     {{3, 3}, {2, 2}}, {{2, 3}, {1, 2}}, {{1, 2}, {2, 2}}};
  for (int i = 0; i < 7; i++) genotype(t->persons[i], {g[i][0], g[i][1]});
  setstatus(t->persons[6], dsunknown);
  t->sequentialbits();
  return t;
}

TEST_F(Assocmomentdist, MomentsMatchBruteForceForEveryCorrection) {
  auto t = threegenerations();
  Calcassocsimple c(false, 1.5, -0.75);
  c.res(t->family, 0);
  std::mt19937 rng(5);
  std::vector<double> pi(t->family->numiv);
  // Unequal pi from a fixed seed, normalised to sum 1, so the linkage correction is tested away
  // from equal weights.
  for (double& x : pi) x = std::uniform_real_distribution<double>(0, 1)(rng);
  double s = 0;
  for (double x : pi) s += x;
  for (double& x : pi) x /= s;
  // Each type gets a fresh registered instance, and each is given pi, though only linkage is
  // expected to use it.
  for (Assocdist::CorrectionType type : {Assocdist::none, Assocdist::family, Assocdist::linkage}) {
    Assocdist& d = *new Assocdist("spt", type, &c);  // the registry owns it
    d.reset(2);
    take(d, *t);
    for (unsigned long m = 0; m < 2; m++) d.set(pi.data(), m);
    for (unsigned long m = 0; m < 2; m++)
      for (unsigned long k = 0; k < map->nalleles[m]; k++) {
        const double f = map->freq[0][m][k];
        std::vector<double> want =
            bruteforce(*t, c, m, k, f, type == Assocdist::linkage ? pi : std::vector<double>(), type == Assocdist::none);
        const string what = d.describe() + " marker " + std::to_string(m) + " allele " + std::to_string(k);
        // Tolerances widen with the moment's order, since T is raised to higher powers.
        EXPECT_NEAR(d.getET(0)[m][k], want[0], 1e-12) << what;
        EXPECT_NEAR(d.getET2(0)[m][k], want[1], 1e-11) << what;
        EXPECT_NEAR(d.getET3(0)[m][k], want[2], 1e-10) << what;
        EXPECT_NEAR(d.calcET(m, k), want[0], 1e-12) << what;
      }
  }
}

TEST_F(Assocmomentdist, HandWorkedValues) {
  // One typed person of weight 1, f = 0.25: T ~ Bin(2, 0.25).
  Testfamily one({{0, -1, -1, true}}, "F1");
  genotype(one.persons[0], {{1, 1}, U});
  auto m1 = makemap({{0.25, 0.75}});
  Calcassoc::map = Distribution::map = m1.get();
  Calcassocsimple c(false, 1, 0);
  c.res(one.family, 0);
  Assocdist& d = *new Assocdist("spt", Assocdist::none, &c);
  d.reset(1);
  take(d, one);
  d.set(nullptr, 0);
  EXPECT_DOUBLE_EQ(d.getET(0)[0][0], 0.5);
  EXPECT_DOUBLE_EQ(d.getET2(0)[0][0], 0.625);
  // The raw third moment, 0.375 * 1 + 0.0625 * 8 (once stored as 0).
  EXPECT_DOUBLE_EQ(d.getET3(0)[0][0], 0.875);
}

TEST_F(Assocmomentdist, TypedFoundersOnlyNeedNoCorrection) {
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "F1");
  genotype(t.persons[0], {{1, 2}, {1, 2}});
  genotype(t.persons[1], {{2, 3}, {2, 2}});
  genotype(t.persons[2], {U, U});
  t.sequentialbits();
  Calcassocsimple c(false, 1, -1);
  c.res(t.family, 0);
  Assocdist& none = *new Assocdist("spt", Assocdist::none, &c);
  Assocdist& fam = *new Assocdist("spt", Assocdist::family, &c);
  for (Assocdist* d : {&none, &fam}) {
    d->reset(2);
    take(*d, t);
    d->set(nullptr, 0);
  }
  for (unsigned long k = 0; k < 3; k++) {
    EXPECT_NEAR(fam.getET2(0)[0][k], none.getET2(0)[0][k], 1e-14);
    EXPECT_NEAR(fam.getET3(0)[0][k], none.getET3(0)[0][k], 1e-14);
  }
  // Marker 2 never set: E and the variance stay 0.
  EXPECT_EQ(fam.getET(0)[1][0], 0.0);
  EXPECT_EQ(fam.getET2(0)[1][0], 0.0);
}

TEST_F(Assocmomentdist, OwnFrequenciesEnterTheVariancesOnly) {
  auto t = threegenerations();
  Calcassocsimple c(true, 1, -1);
  c.res(t->family, 0);
  Assocdist& d = *new Assocdist("spt", Assocdist::none, &c);
  d.reset(2);
  take(d, *t);
  d.set(nullptr, 0);
  double sumw = 0, sumw2 = 0;
  for (Person* p : t->persons) {
    sumw += c.assign(p, 0);
    sumw2 += c.assign(p, 0) * c.assign(p, 0);
  }
  // Estimates 0.2, 0.4, 0.4 against input frequencies 0.2, 0.5, 0.3.
  EXPECT_DOUBLE_EQ(c.getfreq(0)[1], 0.4);
  for (unsigned long k = 0; k < 3; k++) {
    // The mean uses the map's input frequency q, the variance the estimate f: for allele 1, q =
    // 0.5 and f = 0.4, so E = sumw and the variance is 0.48 * sumw2.
    const double q = map->freq[0][0][k], f = c.getfreq(0)[k], E = 2 * sumw * q;
    EXPECT_DOUBLE_EQ(d.getET(0)[0][k], E);
    // Under correction none each person's two alleles are independent draws, so the variance is
    // the sum over persons of w^2 * 2f(1-f).
    EXPECT_NEAR(d.getET2(0)[0][k] - E * E, 2 * f * (1 - f) * sumw2, 1e-12);
  }
}

TEST_F(Assocmomentdist, PointsFamiliesAndSharing) {
  auto t = threegenerations();
  Calcassocsimple c(false, 1, -1);
  c.res(t->family, 0);
  Assocdist* mpt = Assocdist::getassocdist("mpt", Assocdist::family, &c);
  EXPECT_EQ(mpt->describe(), "assocfamily");
  // Equal description, point type and calculator description: shared, with
  // its own calculator; another point type or correction: a new one.
  Calcassocsimple same(false, 1, -1);
  EXPECT_EQ(Assocdist::getassocdist("mpt", Assocdist::family, &same), mpt);
  // The shared instance keeps the calculator it was created with, not the one passed in the later
  // lookup.
  EXPECT_EQ(mpt->calc, &c);
  EXPECT_NE(Assocdist::getassocdist("spt", Assocdist::family, &c), mpt);
  EXPECT_NE(Assocdist::getassocdist("mpt", Assocdist::linkage, &c), mpt);
  Calcassocsimple other(true, 1, -1);
  EXPECT_NE(Assocdist::getassocdist("mpt", Assocdist::family, &other), mpt);
  EXPECT_EQ(Assocdist::correctiontypetostring(Assocdist::none), "");
  EXPECT_EQ(Assocdist::correctiontypetostring(Assocdist::linkage), "linkage");
  // A correction type outside the enum ends the process with code 1.
  EXPECT_EXIT(Assocdist::correctiontypetostring(static_cast<Assocdist::CorrectionType>(3)),
              testing::ExitedWithCode(1), "internal error");

  mpt->reset(map->npos);
  take(*mpt, *t);
  // Positions: 0 marker 1, 1 between, 2 marker 2.
  ASSERT_EQ(map->npos, 3u);
  std::vector<double> u(t->family->numiv, 1.0 / t->family->numiv);
  // Position 1 lies between the markers, so no marker row is filled.
  mpt->set(u.data(), 1);
  EXPECT_EQ(mpt->getET2(0)[0][0], 0.0);
  // Position 2 is marker 2, whose values land in row 1.
  mpt->set(u.data(), 2);
  EXPECT_GT(mpt->getET2(0)[1][0], 0.0);
  EXPECT_EQ(mpt->getET2(0)[0][0], 0.0);
  // Deleted-point indices are markers.
  Assocdist& dpt = *new Assocdist("dpt", Assocdist::family, &c);
  dpt.reset(map->nmarkers);
  take(dpt, *t);
  dpt.set(u.data(), 1);
  // dpt index 1 and mpt position 2 are both marker 2, so their variances match exactly.
  EXPECT_EQ(dpt.getET2(0)[1][0], mpt->getET2(0)[1][0]);
  // Index 2 lies past the two markers.
  EXPECT_EXIT(dpt.set(u.data(), 2), testing::ExitedWithCode(1), "internal error");

  // A family without any known status is not taken; skipfam drops the last
  // record; a varying null is refused.
  Testfamily unknown({{0, -1, -1, true}}, "F2");
  setstatus(unknown.persons[0], dsunknown);
  EXPECT_FALSE(mpt->usefamily(unknown.family));
  EXPECT_TRUE(mpt->usefamily(t->family));
  take(*mpt, *t);
  EXPECT_EQ(mpt->famdata.size(), 2u);
  mpt->families.pop_back();
  mpt->skipfam();
  EXPECT_EQ(mpt->famdata.size(), 1u);
  EXPECT_EXIT(mpt->nextfam(3, u.data()), testing::ExitedWithCode(1), "internal error");
}

}  // namespace
