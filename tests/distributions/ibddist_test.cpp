#include "distributions/ibddist.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/calc/calc.h"
#include "tests/distributions/testdist.h"

using namespace testped;
using namespace testdist;

namespace {

// Registers the family with every distribution, as the run driver does.
void take(Testfamily& t, double* nullvector = nullptr) {
  Calc::reset(t.family, t.family->numiv);
  Distribution::takefamily(t.family, nullvector, [](double* in, double* out, double, double) {
    for (int i = 0; i < 4; i++) out[i] = in[i];
  });
}

TEST(IBDdist, SharedByPointTypeAndPairType) {
  Cleanregistry clean;
  IBDdist* a = IBDdist::getibddist("mpt", "all");
  EXPECT_EQ(a->describe(), "IBDall");
  EXPECT_EQ(IBDdist::getibddist("mpt", "all"), a);
  EXPECT_NE(IBDdist::getibddist("spt", "all"), a);
  IBDdist* q = IBDdist::getibddist("mpt", "qtl");
  EXPECT_NE(q, a);
  EXPECT_EQ(q->describe(), "IBDqtl");
}

// Two sibs and their parents, then a family with one affected person, then
// parent and child without bits; every point gets a distribution of its own.
TEST(IBDdist, RecordsPerFamilyPriorAndPosteriorAtEveryPoint) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10, 20}, 2);  // 5 positions
  IBDdist* d = IBDdist::getibddist("mpt", "affected");
  Distribution::reset(m);
  ASSERT_EQ(d->npoints, 5u);

  Testfamily sibs({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}}, "sibs");
  sibs.sequentialbits();
  take(sibs);
  ASSERT_EQ(d->countpairs(), 1u);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::vector<double>> vectors;
  for (unsigned long p = 0; p < 5; p++) {
    std::vector<double> v(sibs.family->numiv);
    for (double& x : v) x = u(rng);
    vectors.push_back(v);
    d->set(vectors.back().data(), p);
  }

  Testfamily one({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, false}}, "one");
  one.sequentialbits();
  take(one);
  EXPECT_EQ(d->countpairs(), 0u);
  std::vector<double> flat(one.family->numiv, 0.25);
  d->set(flat.data(), 0);

  Testfamily nobits({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "nobits");
  nobits.setbits(0);
  take(nobits);
  double single = 1.0;
  for (unsigned long p = 0; p < 5; p++) d->set(&single, p);

  ASSERT_EQ(d->nfam(), 3u);
  EXPECT_EQ(d->getfamid(2), "nobits");
  string *first, *second;
  double *p1, *p2;
  d->getpairs(0, first, second);
  EXPECT_EQ(first[0] + "," + second[0], "p4,p3");
  d->getprioribd(0, p1, p2);
  EXPECT_DOUBLE_EQ(p1[0], 0.5);
  EXPECT_DOUBLE_EQ(p2[0], 0.25);
  // A sib pair shares the alleles of the vectors in which both children got
  // the same (two, 0 or 3 from each parent) or one of the two alleles.
  for (unsigned long p = 0; p < 5; p++) {
    const std::vector<double>& v = vectors[p];
    double total = 0, one1 = 0, two = 0;
    for (uint32_t x = 0; x < 16; x++) {
      total += v[x];
      const bool samepat = ((x >> 0) & 1) == ((x >> 2) & 1);
      const bool samemat = ((x >> 1) & 1) == ((x >> 3) & 1);
      if (samepat && samemat) two += v[x];
      if (samepat != samemat) one1 += v[x];
    }
    d->getposterioribd(0, p1, p2, p);
    EXPECT_NEAR(p1[0], one1 / total, 1e-14) << p;
    EXPECT_NEAR(p2[0], two / total, 1e-14) << p;
  }
  EXPECT_EQ(d->countpairs(1), 0u);
  d->getpairs(1, first, second);
  EXPECT_EQ(first, nullptr);
  d->getposterioribd(2, p1, p2, 4);
  EXPECT_EQ(p1[0], 1.0);
  EXPECT_EQ(p2[0], 0.0);

  d->skipfam();
  EXPECT_EQ(d->familydata.size(), 2u);
  Distribution::reset(m);
  EXPECT_TRUE(d->familydata.empty());
}

// Pseudo-autosomal data hands a null vector per point: still one record
// per family, in step with the family list.
TEST(IBDdist, OneRecordPerFamilyWithANullPerPoint) {
  Cleanregistry clean;
  Distribution::nullconstant = false;
  Map m;
  makemap(m, {0, 10, 20}, 2);
  IBDdist* mpt = IBDdist::getibddist("mpt", "all");
  IBDdist* spt = IBDdist::getibddist("spt", "all");
  Distribution::reset(m);
  for (const char* id : {"a", "b"}) {
    Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, id);
    t.sequentialbits();
    double v[4];
    take(t, v);
  }
  for (IBDdist* d : {mpt, spt}) {
    ASSERT_EQ(d->familydata.size(), 2u);
    EXPECT_EQ(d->nfam(), 2u);
    EXPECT_EQ(d->countpairs(1), 3u);
  }
}

}  // namespace
