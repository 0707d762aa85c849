#include "engine/kinship.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/findnormal.h"
#include "tests/engine/normaldensity.h"
#include "tests/engine/testpedigree.h"

using testped::Memberline;
using testped::Testfamily;
using normaldensity::Components;
using normaldensity::bruteloglik;

namespace {

const double M = MISSING;

// Twice the kinship coefficients of the standard relationships in one
// pedigree.
TEST(Kinship, StandardRelationships) {
  Testfamily t({{0, -1, -1, false},  // 0
                {1, -1, -1, false},  // 1
                {1, -1, -1, false},  // 2: spouse of 3
                {0, -1, -1, false},  // 3: spouse of 4... (founder)
                {1, -1, -1, false},  // 4: second wife of 0
                {0, 0, 1, false},    // 5: child of 0,1
                {1, 0, 1, false},    // 6: child of 0,1
                {0, 0, 4, false},    // 7: half-sib of 5 and 6
                {0, 5, 2, false},    // 8: child of 5
                {1, 3, 6, false},    // 9: child of 6; first cousin of 8
                {0, 8, 9, false}});  // 10: child of first cousins
  const Kinship& k = Kinship::of(t.family);
  struct Case {
    int a, b;
    double twice;
    const char* what;
  };
  const Case cases[] = {{0, 0, 1.0, "founder"},         {0, 1, 0.0, "spouses"},
                        {5, 0, 0.5, "parent-offspring"}, {5, 6, 0.5, "full sibs"},
                        {5, 7, 0.25, "half sibs"},        {8, 0, 0.25, "grandparent"},
                        {8, 6, 0.25, "avuncular"},        {8, 9, 0.125, "first cousins"},
                        {10, 10, 1.0625, "child of first cousins"},
                        {7, 4, 0.5, "second wife and son"}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(k.getkinship(c.a, c.b), c.twice) << c.what;
    EXPECT_DOUBLE_EQ(k.getkinship(c.b, c.a), c.twice) << c.what;
  }
  EXPECT_EQ(t.persons[10]->index, 10);
}

TEST(Kinship, ChildOfFullSibsAndLoop) {
  // 2, 3 full sibs with a child 4: diagonal 1.25; 5 a child of 4 and its
  // aunt 3 closes a second loop.
  Testfamily t({{0, -1, -1, false},
                {1, -1, -1, false},
                {0, 0, 1, false},
                {1, 0, 1, false},
                {0, 2, 3, false},
                {0, 4, 3, false}});
  const Kinship& k = Kinship::of(t.family);
  EXPECT_DOUBLE_EQ(k.getkinship(4, 4), 1.25);
  EXPECT_DOUBLE_EQ(k.getkinship(4, 2), 0.75);  // (K(2,2) + K(2,3)) / 2
  EXPECT_DOUBLE_EQ(k.getkinship(4, 3), 0.75);
  EXPECT_DOUBLE_EQ(k.getkinship(5, 4), 0.5 * (1.25 + 0.75));
  EXPECT_DOUBLE_EQ(k.getkinship(5, 5), 1.0 + 0.5 * 0.75);
}

TEST(KinshipDeath, IndexOutOfRange) {
  Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}});
  EXPECT_EXIT(Kinship::of(t.family).getkinship(2, 0), ::testing::ExitedWithCode(1), "internal error");
}

// Three generations, 12 persons: unphenotyped parents of phenotyped
// children, an unphenotyped childless person (free bits), a married-in
// spouse with a value, and an inbred mating (8 x 9 are first cousins).
std::vector<Memberline> threegenerations() {
  return {{0, -1, -1, false, 1.2},  {1, -1, -1, false, M},     {1, -1, -1, false, -0.4},
          {0, -1, -1, false, M},    {0, 0, 1, false, 0.3},     {1, 0, 1, false, M},
          {1, 0, 1, false, M},      {0, 4, 2, false, M},       {0, 3, 5, false, -1.7},
          {1, 4, 2, false, 0.9},    {0, 8, 9, false, 2.1},     {1, 8, 9, false, -0.2}};
}

TEST(FindNormalLoglik, EveryVectorAgainstDirectDensity) {
  std::mt19937 rng(16);
  const Components comps[] = {{0.4, 0.2, 0.3, 0.1}, {0.7, 0.3, 0.0, 0.0}, {0.1, 0.1, 0.5, 0.3}};
  for (int rep = 0; rep < 4; rep++) {
    Testfamily t(threegenerations());
    t.assignbits(rng, rep == 0 ? 0.0 : 0.2);
    FindNormalLoglik normal;
    std::vector<double> out(t.family->numiv);
    for (const Components& c : comps) {
      ASSERT_TRUE(normal.calc(t.family, out.data(), c.S, c.G, c.A, c.D));
      for (uint32_t v = 0; v < t.family->numiv; v++) {
        ASSERT_NEAR(out[v], bruteloglik(t, v, c), 1e-10) << "rep " << rep << " vector " << v;
        if (c.A == 0 && c.D == 0) {
          EXPECT_DOUBLE_EQ(out[v], out[0]);
        }
      }
    }
  }
}

TEST(FindNormalLoglik, GivenSharingOfOneVectorEqualsThatVector) {
  std::mt19937 rng(7);
  Testfamily t(threegenerations());
  t.assignbits(rng, 0.0);
  FindNormalLoglik normal;
  std::vector<double> out(t.family->numiv);
  ASSERT_TRUE(normal.calc(t.family, out.data(), 0.3, 0.2, 0.4, 0.1));
  std::vector<size_t> q;
  for (size_t i = 0; i < t.persons.size(); i++)
    if (t.persons[i]->qtl != MISSING) q.push_back(i);
  for (uint32_t v : {0u, 5u, 77u, t.family->numiv - 1}) {
    std::vector<int> pat, mat;
    testped::decode(t, v, true, pat, mat);
    std::vector<double> p1, p2;
    for (size_t a = 0; a < q.size(); a++)
      for (size_t b = 0; b < a; b++) {  // pair order: later person, earlier from the head
        int i = q[a], j = q[b];
        bool two = (pat[i] == pat[j] && mat[i] == mat[j]) || (pat[i] == mat[j] && mat[i] == pat[j]);
        bool one = !two && (pat[i] == pat[j] || pat[i] == mat[j] || mat[i] == pat[j] || mat[i] == mat[j]);
        p1.push_back(one);
        p2.push_back(two);
      }
    EXPECT_NEAR(normal.calc(t.family, p1.data(), p2.data(), 0.3, 0.2, 0.4, 0.1), out[v], 1e-10);
  }
}

TEST(FindNormalLoglik, EdgeFamilies) {
  FindNormalLoglik normal;
  {
    // One phenotyped person: -1/2 (log V + y^2 / V) in every vector.
    Testfamily t({{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, 1.5}, {1, 0, 1, false, M}});
    t.sequentialbits();
    std::vector<double> out(t.family->numiv);
    ASSERT_TRUE(normal.calc(t.family, out.data(), 0.5, 0.3, 0.4, 0.0));
    for (double o : out) EXPECT_DOUBLE_EQ(o, -0.5 * (std::log(1.2) + 1.5 * 1.5 / 1.2));
  }
  {
    // Nobody phenotyped: zeros, no allocation trouble.
    Testfamily t({{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, M}});
    t.sequentialbits();
    std::vector<double> out(t.family->numiv, 7.0);
    EXPECT_TRUE(normal.calc(t.family, out.data(), 0.5, 0.3, 0.2, 0.0));
    for (double o : out) EXPECT_EQ(o, 0.0);
  }
  {
    // Two full sibs: sharing 0, 1 and 2 give three distinct values.
    Testfamily t({{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, 1.0}, {1, 0, 1, false, 0.8}});
    t.sequentialbits();
    std::vector<double> out(t.family->numiv);
    ASSERT_TRUE(normal.calc(t.family, out.data(), 0.3, 0.2, 0.4, 0.1));
    std::set<double> values(out.begin(), out.end());
    EXPECT_EQ(values.size(), 3u);
  }
  {
    // No residual and identical twins' worth of sharing: not positive
    // definite, reported, never NaN.
    Testfamily t({{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, 1.0}, {1, 0, 1, false, 0.8}});
    t.sequentialbits();
    std::vector<double> out(t.family->numiv);
    EXPECT_FALSE(normal.calc(t.family, out.data(), 0.0, 0.0, 0.5, 0.5));
    for (double o : out) EXPECT_FALSE(std::isnan(o));
    double p1[1] = {0.0}, p2[1] = {1.0};
    EXPECT_TRUE(std::isinf(normal.calc(t.family, p1, p2, 0.0, 0.0, 0.5, 0.5)));
  }
}

}  // namespace

namespace {

TEST(FindNormalLoglik, PriorSharingOfStandardRelationships) {
  // 0, 1 couple; 2, 3 their children; 4 a second wife of 0 with child 5;
  // 6 married in, child 7 of 2 and 6 (grandchild of 0, 1).
  Testfamily t({{0, -1, -1, false, 0.1},
                {1, -1, -1, false, 0.2},
                {1, -1, -1, false, M},
                {0, -1, -1, false, 0.3},
                {1, 0, 1, false, 0.4},
                {0, 0, 1, false, 0.5},
                {0, 0, 2, false, 0.6},
                {0, 3, 4, false, 0.7}});
  t.sequentialbits();
  FindNormalLoglik normal;
  std::vector<double> p1, p2;
  normal.priorsharing(t.family, p1, p2);
  // Phenotyped persons in list order: 0 1 3 4 5 6 7 -> numbers 0..6.
  std::vector<int> q = {0, 1, 3, 4, 5, 6, 7};
  auto pairnumber = [&](int later, int earlier) {
    int a = std::find(q.begin(), q.end(), later) - q.begin();
    int b = std::find(q.begin(), q.end(), earlier) - q.begin();
    return a * (a - 1) / 2 + b;
  };
  struct Case {
    int a, b;
    double one, two;
    const char* what;
  };
  const Case cases[] = {{1, 0, 0, 0, "spouses"},       {4, 0, 1, 0, "parent-offspring"},
                        {5, 4, 0.5, 0.25, "full sibs"}, {6, 4, 0.5, 0, "half sibs"},
                        {7, 1, 0.5, 0, "grandparent"},  {7, 5, 0.5, 0, "avuncular"},
                        {7, 6, 0.25, 0, "half avuncular"}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(p1[pairnumber(c.a, c.b)], c.one) << c.what;
    EXPECT_DOUBLE_EQ(p2[pairnumber(c.a, c.b)], c.two) << c.what;
  }
}

TEST(FindNormalLoglik, PriorSharingWithAFounderCouple) {
  // Couple 0, 1 with child 2; 3 married in; grandchild 4, whose meiosis
  // from 2 has no bit (the engine's reduction for the couple).
  Testfamily t({{0, -1, -1, false, 0.1},
                {1, -1, -1, false, M},
                {0, -1, -1, false, M},
                {1, 0, 1, false, M},
                {0, 2, 3, false, 0.4}});
  t.sequentialbits();
  t.persons[4]->matbit = 0;  // always the mother's paternal allele, from 0
  t.addcouple(0, 1);
  FindNormalLoglik normal;
  std::vector<double> p1, p2;
  normal.priorsharing(t.family, p1, p2);
  ASSERT_EQ(p1.size(), 1u);
  EXPECT_DOUBLE_EQ(p1[0], 0.5);
  EXPECT_DOUBLE_EQ(p2[0], 0.0);
}

}  // namespace

namespace {

// Every vector's log-likelihood equals that of its sharing pattern.
TEST(FindNormalLoglik, SharingPatternsStandForTheirVectors) {
  std::mt19937 rng(21);
  for (int rep = 0; rep < 3; rep++) {
    Testfamily t(threegenerations());
    t.assignbits(rng, rep == 0 ? 0.0 : 0.25);
    FindNormalLoglik normal;
    Sharingpatterns sp;
    normal.findpatterns(t.family, sp);
    EXPECT_LT(sp.leafnode.size(), t.family->numiv);
    std::vector<double> out(t.family->numiv), ll;
    ASSERT_TRUE(normal.calc(t.family, out.data(), 0.3, 0.2, 0.4, 0.1));
    ASSERT_TRUE(normal.patternloglik(sp, 0.3, 0.2, 0.4, 0.1, ll));
    double vectors = 0;
    for (double c : sp.count) vectors += c;
    EXPECT_EQ(vectors, t.family->numiv);
    for (uint32_t v = 0; v < t.family->numiv; v++) ASSERT_NEAR(ll[sp.leafof[v]], out[v], 1e-12) << v;
  }
}

}  // namespace
