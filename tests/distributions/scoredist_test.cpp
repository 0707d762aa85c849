#include "distributions/scoredist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "distributions/entropy.h"
#include "distributions/scoredistfull.h"
#include "distributions/scoredistmoments.h"
#include "tests/distributions/testdist.h"

using namespace testped;
using namespace testdist;

namespace {

void nostep(double*, double*, double, double) { FAIL() << "constant null takes no step"; }

// Two affected founders and two children; bits set by hand.
std::unique_ptr<Testfamily> family(uint32_t bits, const std::string& id = "fam") {
  auto t = std::make_unique<Testfamily>(
      std::vector<Memberline>{{0, -1, -1, true}, {1, -1, -1, true}, {0, 0, 1, false}, {1, 0, 1, false}}, id);
  t->setbits(bits);
  return t;
}

// A chromosome with the given map and one family taken by the driver.
void takeone(Map& m, Testfamily& t) {
  Calc::reset(t.family, t.family->numiv << t.family->nasymmetricfoundercouples());
  Distribution::reset(m);
  Distribution::takefamily(t.family, nullptr, nostep);
}

// The moment distribution of the given scores on a map of two markers.
Scoredistmoments* momentsof(Map& m, const std::string& name, const std::vector<double>& scores,
                            unsigned long degree) {
  makemap(m, {0, 10}, 1);
  return static_cast<Scoredistmoments*>(Scoredist::getscoredist("spt", new Fixedscore(name, scores, true), degree));
}

}  // namespace

TEST(Scoredistfactory, FullAndMomentsApartDegreesShared) {
  Cleanregistry clean;
  Calcscore* pairs = Calcqualitativescore::getcalcqualitativescore("pairs");
  Scoredist* full = Scoredist::getscoredist("mpt", pairs, 0);
  Scoredist* two = Scoredist::getscoredist("mpt", pairs, 2);
  EXPECT_NE(full, two);
  EXPECT_NE(dynamic_cast<Scoredistfull*>(full), nullptr);
  EXPECT_NE(dynamic_cast<Scoredistmoments*>(two), nullptr);
  EXPECT_EQ(Scoredist::getscoredist("mpt", pairs, 0), full);
  EXPECT_EQ(Scoredist::getscoredist("mpt", pairs, 4), two);
  EXPECT_EQ(two->degree, 4u);
  EXPECT_EQ(Scoredist::getscoredist("mpt", pairs, 1), two);
  EXPECT_EQ(two->degree, 4u);
  EXPECT_NE(Scoredist::getscoredist("spt", pairs, 0), full);
  EXPECT_EQ(full->describe(), "pairs");
  EXPECT_EQ(static_cast<Scoredistfull*>(full)->cutoff, 10000.0);
  Scoredist* ps = Scoredist::getscoredist("mpt", Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 1, 1), 0);
  EXPECT_EQ(static_cast<Scoredistfull*>(ps)->cutoff, -9.99e50);
}

TEST(Scoredistfull, DiscreteValuesRowsAndNullFile) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 2);  // positions 0, 5, 10
  m.markerstep[1] = false;
  Fixedscore* c = new Fixedscore("fixd", {0, 2, 3, 2, 0, 0, 3, 2}, true);
  auto* d = static_cast<Scoredistfull*>(Scoredist::getscoredist("mpt", c, 0));
  auto t = family(3);
  takeone(m, *t);
  ASSERT_EQ(d->nfam(), 1u);
  const Scoredistfull::Familydata& f = *d->fams[0];
  EXPECT_EQ(f.values, (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(std::vector<double>(f.nullprobs[0], f.nullprobs[0] + 3), (std::vector<double>{0.375, 0.375, 0.25}));
  double onlytwo[8] = {0, 0.5, 0, 0.25, 0, 0, 0, 0.25};
  double uniform[8];
  for (double& u : uniform) u = 0.125;
  Distribution::set(uniform, 0, "mpt");
  Distribution::set(onlytwo, 1, "mpt");
  Distribution::set(uniform, 2, "mpt");
  EXPECT_EQ(std::vector<double>(f.probs[1], f.probs[1] + 3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(std::vector<double>(f.probs[0], f.probs[0] + 3), (std::vector<double>{0.375, 0.375, 0.25}));
  EXPECT_EQ(d->nulllines(),
            "fam\t3\t0.0000000000e+00\nfam\t3\t2.0000000000e+00\nfam\t2\t3.0000000000e+00\n");
  // The unrequested marker at position 2 has no lines.
  EXPECT_EQ(d->problines(m),
            "fam\t 0.0000\t0.0000000000e+00\t3.7500000000e-01\n"
            "fam\t 0.0000\t2.0000000000e+00\t3.7500000000e-01\n"
            "fam\t 0.0000\t3.0000000000e+00\t2.5000000000e-01\n"
            "fam\t 5.0000\t0.0000000000e+00\t0.0000000000e+00\n"
            "fam\t 5.0000\t2.0000000000e+00\t1.0000000000e+00\n"
            "fam\t 5.0000\t3.0000000000e+00\t0.0000000000e+00\n");
  // getresults hands out the family's own arrays.
  unsigned long nd[1];
  double* values[1];
  double** probs[1];
  double* nullrow[1];
  double** nullprobs[1] = {nullrow};
  d->getresults(nd, values, probs, nullprobs);
  EXPECT_EQ(nd[0], 3u);
  EXPECT_EQ(values[0], f.values.data());
  EXPECT_EQ(probs[0][1], f.probs[1]);
  EXPECT_EQ(nullrow[0], f.nullprobs[0]);
}

TEST(Scoredistfull, NonDiscreteValuesInIncreasingOrder) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  auto* d = static_cast<Scoredistfull*>(
      Scoredist::getscoredist("spt", new Fixedscore("fixn", {0.5, -1.25, 0.5, 0.5}, false), 0));
  auto t = family(2);
  takeone(m, *t);
  EXPECT_EQ(d->fams[0]->values, (std::vector<double>{-1.25, 0.5}));
  EXPECT_EQ(std::vector<double>(d->fams[0]->nullprobs[0], d->fams[0]->nullprobs[0] + 2),
            (std::vector<double>{0.25, 0.75}));
}

// One asymmetric founder couple: two blocks, each weighing one half.
TEST(Scoredistfull, FounderCoupleBlocksWeighHalf) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  auto* d = static_cast<Scoredistfull*>(
      Scoredist::getscoredist("spt", new Fixedscore("fixc2", {1, 0, 0, 0, 1, 1, 2, 2}, true), 0));
  auto t = family(2);
  t->persons[1]->dstat = dsunaffected;
  t->persons[2]->dstat = dsaffected;
  t->addcouple(0, 1);
  takeone(m, *t);
  double post[4] = {0.5, 0.25, 0.125, 0.125};
  Distribution::set(post, 0, "spt");
  const Scoredistfull::Familydata& f = *d->fams[0];
  EXPECT_EQ(f.values, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(std::vector<double>(f.probs[0], f.probs[0] + 3), (std::vector<double>{0.25, 0.625, 0.125}));
  EXPECT_EQ(std::vector<double>(f.nullprobs[0], f.nullprobs[0] + 3), (std::vector<double>{0.375, 0.375, 0.25}));
}

TEST(Scoredistfull, OneAffectedIsNotTaken) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  Scoredist* d = Scoredist::getscoredist("spt", new Fixedscore("fixo", {0, 1, 2, 3}, true), 0);
  auto t = family(2);
  t->persons[1]->dstat = dsunaffected;
  takeone(m, *t);
  EXPECT_EQ(d->nfam(), 0u);
  EXPECT_TRUE(d->inactive);
}

// The need follows the families taken and skipped without walking them; the
// families it will take are counted once per chromosome.
TEST(Scoredistfull, MemoryNeedFollowsTheFamiliesTaken) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);  // two markers
  auto* d = static_cast<Scoredistfull*>(
      Scoredist::getscoredist("spt", new Fixedscore("fixm", {0, 1, 2, 1}, true), 0));
  auto t1 = family(2, "one");
  auto t2 = family(2, "two");
  t1->family->next = t2->family;
  Chromosomesize size;
  size.families = t1->family;
  size.map = &m;
  size.nfamilies = 2;
  size.maxnumiv = 4;
  Calc::reset(t1->family, 4);
  Distribution::reset(m);
  const double before = d->memoryneed(size);
  // Not taken after all: this chromosome's count stays 2, a new one's is 1.
  t2->persons[1]->dstat = dsunaffected;
  EXPECT_EQ(d->memoryneed(size), before);
  Chromosomesize fresh;
  fresh.families = t1->family;
  fresh.map = &m;
  fresh.maxnumiv = 4;
  EXPECT_EQ(d->countfamilies(fresh), 1u);
  Distribution::takefamily(t1->family, nullptr, nostep);
  ASSERT_EQ(d->fams.size(), 1u);
  ASSERT_EQ(d->fams[0]->ndistinct, 3u);
  // Three values instead of the one assumed: 8 bytes more per value in the
  // value list, the two marker rows and the null row, and 64 more for the
  // largest family's map.
  EXPECT_EQ(d->memoryneed(size) - before, 2 * 8 * 4 + 2 * 64);
  EXPECT_EQ(d->expecteddistinct(size), 3 + 1);
  Distribution::curfamuninformative();
  EXPECT_EQ(d->fams.size(), 0u);
  EXPECT_EQ(d->memoryneed(size), before);
  // Counted before the first family: both families with their three values
  // from the start, however many are taken.
  t2->persons[1]->dstat = dsaffected;
  Chromosomesize counted;
  counted.families = t1->family;
  counted.map = &m;
  counted.maxnumiv = 4;
  Distribution::startprecount();
  for (Family* f = t1->family; f; f = f->next) Distribution::precountfamily(f);
  const double all = d->memoryneed(counted);
  EXPECT_EQ(all - before, 2 * (2 * 8 * 4) + 2 * 64);
  EXPECT_EQ(d->expecteddistinct(counted), 6);
  Distribution::takefamily(t1->family, nullptr, nostep);
  EXPECT_EQ(d->memoryneed(counted), all);
  t1->family->next = nullptr;
}

TEST(Scoredistmoments, HandComputedMoments) {
  Cleanregistry clean;
  Map m;
  Scoredistmoments* d = momentsof(m, "fixm", {0, 1, 2, 3}, 4);
  auto t = family(2);
  takeone(m, *t);
  double point[4] = {0, 0, 0, 1}, uniform[4] = {0.25, 0.25, 0.25, 0.25};
  Distribution::set(point, 0, "spt");
  Distribution::set(uniform, 1, "spt");
  const double sd = std::sqrt(1.25), z = 1.5 / sd;
  EXPECT_DOUBLE_EQ(d->mean(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(d->sd(0, 0), sd);
  EXPECT_EQ(d->minscore(0), 0.0);
  EXPECT_EQ(d->maxscore(0), 3.0);
  ASSERT_EQ(d->width(), 4u);
  for (int e = 0; e < 4; e++) EXPECT_NEAR(d->moments(0, 0)[e], std::pow(z, e + 1), 1e-12) << e;
  // The posterior equal to the null gives the null moments.
  EXPECT_NEAR(d->moments(0, 1)[0], 0.0, 1e-12);
  EXPECT_NEAR(d->moments(0, 1)[1], 1.0, 1e-12);
  EXPECT_EQ(d->nullmoments(0, 0)[0], 0.0);
  EXPECT_EQ(d->nullmoments(0, 0)[1], 1.0);
  EXPECT_NEAR(d->nullmoments(0, 0)[2], 0.0, 1e-12);
  EXPECT_NEAR(d->nullmoments(0, 0)[3], 2.5625 / 1.5625, 1e-12);
  // The analyses get the family's rows and its null figures.
  const double* post[1];
  const double* null[1];
  double mean[1], sdv[1], mn[1], mx[1];
  double* means[1] = {mean};
  double* sds[1] = {sdv};
  d->getresults(post, null, means, sds, mn, mx);
  EXPECT_EQ(post[0], d->moments(0, 0));
  EXPECT_NEAR(post[0][d->width() + 1], 1.0, 1e-12);
  EXPECT_EQ(null[0][1], 1.0);
  EXPECT_DOUBLE_EQ(sdv[0], sd);
  EXPECT_EQ(mx[0], 3.0);
}

// A score that cannot vary: sd 0, zero rows, and no null variance either.
TEST(Scoredistmoments, ConstantScore) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  auto* d = static_cast<Scoredistmoments*>(
      Scoredist::getscoredist("spt", new Fixedscore("fixk", {2, 2, 2, 2}, true), 3));
  auto t = family(2);
  takeone(m, *t);
  double point[4] = {0, 0, 0, 1};
  Distribution::set(point, 0, "spt");
  EXPECT_EQ(d->sd(0, 0), 0.0);
  for (int e = 0; e < 3; e++) {
    EXPECT_EQ(d->moments(0, 0)[e], 0.0) << e;
    EXPECT_EQ(d->nullmoments(0, 0)[e], 0.0) << e;
  }
}

namespace {

// Random scores of a 10-bit family, every one of its blocks, integers
// (which take the tabled powers) or not, and positive weights, one per
// vector.
void scoresandweights(uint64_t seed, bool integral, uint32_t blocks, std::vector<double>& scores,
                      std::vector<double>& weights) {
  const uint32_t n = uint32_t(1) << 10;
  scores.resize(blocks * n);
  weights.resize(n);
  for (uint32_t v = 0; v < blocks * n; v++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    scores[v] = static_cast<double>((seed >> 33) % 23) - 4 + (integral ? 0 : 0.25 * static_cast<double>(v % 3));
    if (v < n) weights[v] = static_cast<double>((seed >> 13) % 1000 + 1);
  }
}

std::vector<double> weightsof(uint64_t seed) {
  std::vector<double> scores, weights;
  scoresandweights(seed, true, 1, scores, weights);
  return weights;
}

std::vector<double> normalised(std::vector<double> v) {
  double total = 0;
  for (double x : v) total += x;
  for (double& x : v) x /= total;
  return v;
}

// A case of the moment sums: integer scores or not; asymmetric founder
// couples, each doubling the blocks of scores that every vector reads; and
// a null row per point (pseudo-autosomal) or one null for all points.
struct Momentcase {
  bool integral;
  unsigned long couples;
  bool nullperpoint;
  std::string text() const {
    return std::string(integral ? "integral" : "fractional") + ", " + std::to_string(couples) + " couples, " +
           (nullperpoint ? "null per point" : "constant null");
  }
};

std::vector<Momentcase> momentcases() {
  std::vector<Momentcase> cases;
  for (bool integral : {true, false})
    for (unsigned long couples : {0UL, 1UL, 2UL})
      for (bool nullperpoint : {false, true}) cases.push_back({integral, couples, nullperpoint});
  return cases;
}

// A 10-bit family of a case taken by the moment distribution of a degree
// on a map of two markers (two points): its scores in every block, and its
// null weights per null row, uniform for the constant null.
struct Momentfamily {
  Cleanregistry clean;
  Map m;
  Testfamily t{{{0, -1, -1, true}, {1, -1, -1, false}, {0, -1, -1, false}, {1, -1, -1, true}, {0, 0, 1, true},
                {1, 2, 3, true}}};
  std::vector<double> scores;
  std::vector<std::vector<double>> nullrows;
  Scoredistmoments* d;
  uint32_t numiv, blocks;

  Momentfamily(const Momentcase& c, unsigned long degree, uint64_t seed) {
    t.setbits(10);
    if (c.couples > 0) t.addcouple(0, 1);
    if (c.couples > 1) t.addcouple(2, 3);
    numiv = t.family->numiv;
    blocks = uint32_t(1) << t.family->nasymmetricfoundercouples();
    EXPECT_EQ(blocks, uint32_t(1) << c.couples);
    std::vector<double> weights;
    scoresandweights(seed, c.integral, blocks, scores, weights);
    d = momentsof(m, "mom" + std::to_string(degree), scores, degree);
    if (!c.nullperpoint) {
      nullrows.assign(1, std::vector<double>(numiv, 1.0 / numiv));
      takeone(m, t);
      return;
    }
    // What the pseudo-autosomal walk hands the distribution: a null vector
    // of its own at every point.
    Distribution::nullconstant = false;
    Calc::reset(t.family, numiv * blocks);
    Distribution::reset(m);
    Calc::calculate(t.family);
    d->families.push_back(t.family);
    d->inactive = 0;
    for (unsigned long k = 0; k < m.npos; k++) {
      nullrows.push_back(normalised(weightsof(seed + 1 + k)));
      d->nextfam(k, nullrows.back().data());
    }
  }
  // The null row of point p.
  unsigned long row(unsigned long p) const { return nullrows.size() == 1 ? 0 : p; }

  // The posterior sums of point p, the terms in the order of the general
  // loop: block by block, vector by vector, then shared among the blocks;
  // z from the distribution's own null mean and sd.
  std::vector<double> posteriorsums(const std::vector<double>& post, unsigned long p, unsigned long degree) const {
    const double mean = d->mean(0, row(p)), sd = d->sd(0, row(p));
    std::vector<double> sums(degree, 0.0);
    for (uint32_t b = 0; b < blocks; b++)
      for (uint32_t v = 0; v < numiv; v++) {
        const double z = (scores[b * numiv + v] - mean) / sd;
        double zp = z;
        for (unsigned long e = 0; e < degree; e++) {
          sums[e] += post[v] * zp;
          zp *= z;
        }
      }
    for (double& x : sums) x *= 1.0 / blocks;
    return sums;
  }

  // Null row r's mean and sd of the score, and its moments of z, from the
  // definition: every block weighs the same, each with the row's weights.
  void nullfigures(unsigned long r, double& mean, double& sd, std::vector<double>& moments) const {
    const std::vector<double>& w = nullrows[r];
    mean = 0;
    double variance = 0;
    for (uint32_t i = 0; i < blocks * numiv; i++) mean += w[i % numiv] * scores[i] / blocks;
    for (uint32_t i = 0; i < blocks * numiv; i++)
      variance += w[i % numiv] * (scores[i] - mean) * (scores[i] - mean) / blocks;
    sd = std::sqrt(variance);
    for (size_t e = 0; e < moments.size(); e++) {
      moments[e] = 0;
      for (uint32_t i = 0; i < blocks * numiv; i++)
        moments[e] += w[i % numiv] * std::pow((scores[i] - mean) / sd, static_cast<double>(e + 1)) / blocks;
    }
  }
};

}  // namespace

// The sums kept in registers for each degree up to 8, by tabled powers or
// z formed per vector, and the sums in memory beyond: to the last bit the
// terms of the general loop in its order, at every point, over every block
// of a family with asymmetric founder couples, and under the point's own
// null row. The null figures of every null row are those of the definition.
TEST(Scoredistmoments, SumsEqualTheGeneralLoop) {
  for (const Momentcase& c : momentcases())
    for (unsigned long degree : {1UL, 2UL, 3UL, 5UL, 8UL, 9UL}) {
      Momentfamily f(c, degree, 12345);
      Scoredistmoments* d = f.d;
      const std::string where = c.text() + ", degree " + std::to_string(degree);
      ASSERT_EQ(d->nfam(), 1u) << where;
      for (unsigned long p = 0; p < 2; p++) {
        std::vector<double> post = normalised(weightsof(99 + p));
        Distribution::set(post.data(), p, "spt");
        ASSERT_GT(d->sd(0, f.row(p)), 0.0) << where;
        const std::vector<double> want = f.posteriorsums(post, p, degree);
        for (unsigned long e = 0; e < degree; e++)
          EXPECT_EQ(d->moments(0, p)[e], want[e]) << where << ", point " << p << ", moment " << e + 1;
      }
      for (unsigned long r = 0; r < f.nullrows.size(); r++) {
        double mean, sd;
        std::vector<double> moments(d->nullwidth());
        f.nullfigures(r, mean, sd, moments);
        EXPECT_NEAR(d->mean(0, r), mean, 1e-12 * (1 + std::fabs(mean))) << where << ", null row " << r;
        EXPECT_NEAR(d->sd(0, r), sd, 1e-12 * sd) << where << ", null row " << r;
        for (size_t e = 0; e < moments.size(); e++)
          EXPECT_NEAR(d->nullmoments(0, r)[e], moments[e], 1e-10 * (1 + std::fabs(moments[e])))
              << where << ", null row " << r << ", moment " << e + 1;
      }
      EXPECT_EQ(d->minscore(0), *std::min_element(f.scores.begin(), f.scores.end())) << where;
      EXPECT_EQ(d->maxscore(0), *std::max_element(f.scores.begin(), f.scores.end())) << where;
    }
}

// The normalisation left to the distribution: the same moments to the last
// bit as the vector scaled first, and the vector left scaled, for the
// loops that scale as they read and for the plain path beyond them, which
// takes the families of several blocks and the points of other null rows.
TEST(Scoredistmoments, ScaledAsReadEqualsScaledFirst) {
  for (const Momentcase& c : momentcases()) {
    std::vector<std::vector<double>> raw, scaled;
    std::vector<double> factor;
    for (unsigned long p = 0; p < 2; p++) {
      raw.push_back(weightsof(777 + p));
      double total = 0;
      for (double& r : raw[p]) total += (r *= 1e-7);
      factor.push_back(1 / total);
      scaled.push_back(raw[p]);
      for (double& r : scaled[p]) r *= factor[p];
    }
    for (unsigned long degree : {1UL, 2UL, 4UL, 9UL}) {
      const std::string where = c.text() + ", degree " + std::to_string(degree);
      std::vector<double> want, got;
      for (bool defer : {false, true}) {
        Momentfamily f(c, degree, 777);
        for (unsigned long p = 0; p < 2; p++) {
          std::vector<double> v = defer ? raw[p] : scaled[p];
          if (defer)
            Distribution::setscaled(v.data(), factor[p], v.size(), p, "spt");
          else
            Distribution::set(v.data(), p, "spt");
          EXPECT_EQ(v, scaled[p]) << where << ", point " << p;
          (defer ? got : want).insert((defer ? got : want).end(), f.d->moments(0, p), f.d->moments(0, p) + degree);
        }
      }
      ASSERT_EQ(got.size(), 2 * degree);
      for (size_t e = 0; e < got.size(); e++) EXPECT_EQ(got[e], want[e]) << where << ", " << e;
    }
  }
  // No distribution of the point type: the vector is scaled all the same.
  Cleanregistry clean;
  std::vector<double> raw(4, 2.0);
  Distribution::setscaled(raw.data(), 0.5, 4, 0, "mpt");
  EXPECT_EQ(raw, std::vector<double>(4, 1.0));
}

// Many families in one chromosome, more than one chunk of records holds,
// and one dropped as uninformative in the middle: every family keeps its
// own moments, the very sums of z formed per vector.
TEST(Scoredistmoments, ManyFamiliesKeepTheirOwnMoments) {
  Cleanregistry clean;
  Map m;
  Scoredistmoments* d = momentsof(m, "many", {0, 1, 2, 3}, 2);
  auto t = family(2);
  Calc::reset(t->family, 4);
  Distribution::reset(m);
  const unsigned long n = 1000, dropped = 500;
  auto posterior = [](unsigned long f, unsigned long p) {
    std::vector<double> v = {1.0 + f % 7, 1.0 + (f + p) % 5, 1.0 + f % 3, 1.0 + p};
    const double total = v[0] + v[1] + v[2] + v[3];
    for (double& x : v) x /= total;
    return v;
  };
  for (unsigned long f = 0; f < n; f++) {
    Distribution::takefamily(t->family, nullptr, nostep);
    for (unsigned long p = 0; p < 2; p++) {
      std::vector<double> v = posterior(f, p);
      Distribution::set(v.data(), p, "spt");
    }
    if (f == dropped) Distribution::curfamuninformative();
  }
  ASSERT_EQ(d->nfam(), n - 1);
  const double sd = std::sqrt(1.25);
  for (unsigned long i = 0; i < n - 1; i++) {
    const unsigned long f = i < dropped ? i : i + 1;
    ASSERT_EQ(d->sd(i, 0), sd) << i;
    for (unsigned long p = 0; p < 2; p++) {
      const std::vector<double> v = posterior(f, p);
      double first = 0, second = 0;
      for (int j = 0; j < 4; j++) {
        const double z = (j - 1.5) / sd;
        first += v[j] * z;
        second += v[j] * (z * z);
      }
      EXPECT_EQ(d->moments(i, p)[0], first) << i << " " << p;
      EXPECT_EQ(d->moments(i, p)[1], second) << i << " " << p;
    }
  }
}

TEST(Scoredistmoments, NullPerPoint) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  Distribution::nullconstant = false;
  auto* d = static_cast<Scoredistmoments*>(
      Scoredist::getscoredist("spt", new Fixedscore("fixp", {0, 1, 2, 3}, true), 2));
  auto t = family(2);
  Calc::reset(t->family, 4);
  Distribution::reset(m);
  Calc::calculate(t->family);
  d->families.push_back(t->family);
  d->inactive = 0;
  double w0[4] = {0.25, 0.25, 0.25, 0.25}, w1[4] = {0.5, 0, 0, 0.5};
  d->nextfam(0, w0);
  d->nextfam(1, w1);
  EXPECT_DOUBLE_EQ(d->mean(0, 1), 1.5);
  EXPECT_DOUBLE_EQ(d->sd(0, 1), 1.5);
  EXPECT_DOUBLE_EQ(d->sd(0, 0), std::sqrt(1.25));
  double point[4] = {0, 0, 0, 1};
  d->set(point, 1);
  EXPECT_DOUBLE_EQ(d->moments(0, 1)[0], 1.0);
}

TEST(Entropy, InformationContent) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 1);
  Entropy* e = Entropy::getentropy("spt");
  EXPECT_EQ(e->info(0), 0.0);  // no family yet
  auto t = family(2, "two");
  takeone(m, *t);
  double hand[4] = {0.5, 0.25, 0.25, 0};  // H = 1.5 bits of 2
  Distribution::set(hand, 0, "spt");
  EXPECT_DOUBLE_EQ(e->faminfo(0, 0), 0.25);
  double uniform[4] = {0.25, 0.25, 0.25, 0.25};
  Distribution::set(uniform, 1, "spt");
  EXPECT_NEAR(e->faminfo(0, 1), 0.0, 1e-15);
  // A second family of 4 bits: point mass, and uniform over half.
  auto u = family(4, "four");
  Calc::reset(u.get()->family, 16);
  Distribution::takefamily(u->family, nullptr, nostep);
  std::vector<double> mass(16, 0.0), half(16, 0.0);
  mass[5] = 1.0;
  for (int i = 0; i < 8; i++) half[2 * i] = 0.125;
  Distribution::set(mass.data(), 0, "spt");
  Distribution::set(half.data(), 1, "spt");
  EXPECT_DOUBLE_EQ(e->faminfo(1, 0), 1.0);
  EXPECT_DOUBLE_EQ(e->faminfo(1, 1), 0.25);
  // Weighted by bits: (2 * 0.25 + 4 * 1) / 6 and (2 * 0 + 4 * 0.25) / 6.
  EXPECT_DOUBLE_EQ(e->info(0), 4.5 / 6);
  EXPECT_NEAR(e->info(1), 1.0 / 6, 1e-15);
  // Entries below zero by rounding (between markers of large pedigrees)
  // carry no probability and give no NaN.
  std::vector<double> rounded(16, -1e-17);
  rounded[0] = rounded[1] = 0.5;
  rounded[2] = -0.0;
  Distribution::set(rounded.data(), 1, "spt");
  EXPECT_DOUBLE_EQ(e->faminfo(1, 1), 0.75);  // 1 bit of 4
}

// The whole path on a real calculator: with the posterior equal to the
// null, the full distribution's rows equal its null row and the moments
// are those of a standardised score.
TEST(Scoredistributions, PairsOnANuclearFamily) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10}, 2);
  Calcscore* pairs = Calcqualitativescore::getcalcqualitativescore("pairs");
  auto* full = static_cast<Scoredistfull*>(Scoredist::getscoredist("mpt", pairs, 0));
  auto* mom = static_cast<Scoredistmoments*>(Scoredist::getscoredist("mpt", pairs, 2));
  Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}, {1, 0, 1, true}});
  t.sequentialbits();
  takeone(m, t);
  std::vector<double> uniform(t.family->numiv, 1.0 / t.family->numiv);
  for (unsigned long p = 0; p < m.npos; p++) Distribution::set(uniform.data(), p, "mpt");
  const Scoredistfull::Familydata& f = *full->fams[0];
  // Three affected siblings: each pair shares 0, 1 or 2 alleles, but the
  // three pairs cannot all share none (a parent has two alleles only).
  EXPECT_EQ(f.values.front(), 2.0);
  EXPECT_EQ(f.values.back(), 6.0);
  for (unsigned long j = 0; j < f.ndistinct; j++) EXPECT_DOUBLE_EQ(f.probs[1][j], f.nullprobs[0][j]);
  EXPECT_NEAR(mom->moments(0, 1)[0], 0.0, 1e-12);
  EXPECT_NEAR(mom->moments(0, 1)[1], 1.0, 1e-12);
  // Null mean of pairs for three siblings: three pairs, each sharing one
  // allele on average.
  EXPECT_DOUBLE_EQ(mom->mean(0, 0), 3.0);
}
