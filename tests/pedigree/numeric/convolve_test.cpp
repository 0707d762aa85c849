#include "pedigree/numeric/convolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "pedigree/files.h"

namespace {

struct Families {
  std::vector<std::vector<double>> scores, probs;
  std::vector<double*> s, q;
  std::vector<unsigned long> n;
  void add(std::vector<double> v, std::vector<double> pr) {
    scores.push_back(v);
    probs.push_back(pr);
  }
  void convolve(Convolver& c) {
    s.clear();
    q.clear();
    n.clear();
    for (size_t i = 0; i < scores.size(); i++) {
      s.push_back(scores[i].data());
      q.push_back(probs[i].data());
      n.push_back(scores[i].size());
    }
    c.convolve(s.data(), q.data(), n.data());
  }
  // P(sum >= t) by enumerating every combination of the families' scores.
  double tail(double t) const {
    std::map<double, double> dist{{0.0, 1.0}};
    for (size_t i = 0; i < scores.size(); i++) {
      std::map<double, double> next;
      for (auto& e : dist)
        for (size_t k = 0; k < scores[i].size(); k++) next[e.first + scores[i][k]] += e.second * probs[i][k];
      dist.swap(next);
    }
    double p = 0;
    for (auto& e : dist)
      if (e.first >= t - 1e-9) p += e.second;
    return p;
  }
};

TEST(Convolver, OneFamilyOfTwoScoresOnThreeBins) {
  Convolver c(3, 1);
  Families f;
  f.add({0, 1}, {0.5, 0.5});
  f.convolve(c);
  const double x[] = {0, 0.5, 1}, p[] = {1, 0.5, 0.5};
  for (int j = 0; j < 3; j++) {
    EXPECT_DOUBLE_EQ(c.x[j], x[j]);
    EXPECT_DOUBLE_EQ(c.p[j], p[j]);
  }
  const struct {
    double s, p;
  } cases[] = {{0.75, 0.5}, {1, 0.5}, {1.6, 0}, {-0.1, 1}, {-5, 1}, {0, 1}, {0.25, 0.75}};
  for (auto& k : cases) EXPECT_DOUBLE_EQ(c.calcpvalue(k.s), k.p) << k.s;
}

// Integer scores with one bin per possible total: the binned tails are the
// exact tails of the sum.
TEST(Convolver, IntegerScoresMatchEveryCombination) {
  Families f;
  f.add({0, 1, 2}, {0.25, 0.5, 0.25});
  f.add({3, 1}, {0.1, 0.9});      // unsorted
  f.add({2, 2, 0}, {0.3, 0.3, 0.4});  // repeated value
  f.add({-1, 1}, {0.5, 0.5});
  Convolver c(9, 4);  // totals 0 .. 8
  f.convolve(c);
  EXPECT_DOUBLE_EQ(c.lowest, 0);
  EXPECT_DOUBLE_EQ(c.binwidth, 1);
  for (int j = 0; j < 9; j++) {
    EXPECT_NEAR(c.p[j], f.tail(c.x[j]), 1e-12) << j;
    EXPECT_NEAR(c.calcpvalue(c.x[j]), f.tail(c.x[j]), 1e-12) << j;
  }
  for (int j = 1; j < 9; j++) EXPECT_LE(c.p[j], c.p[j - 1]);
  EXPECT_EQ(c.calcpvalue(8.6), 0);
  EXPECT_EQ(c.calcpvalue(-0.6), 1);
}

TEST(Convolver, EqualScoresPutEveryThingInBinZero) {
  Families f;
  f.add({2, 2}, {0.5, 0.5});
  f.add({1}, {1});
  Convolver c(5, 2);
  f.convolve(c);
  EXPECT_DOUBLE_EQ(c.binwidth, 1e-12);
  EXPECT_DOUBLE_EQ(c.lowest, 3);
  EXPECT_DOUBLE_EQ(c.p[0], 1);
  for (int j = 1; j < 5; j++) EXPECT_DOUBLE_EQ(c.p[j], 0);
  EXPECT_EQ(c.calcpvalue(2.5), 1);
  EXPECT_EQ(c.calcpvalue(4), 0);
}

// Many families of standardised scores: the tail is close to the normal
// one, within the binning and the skewness of a sum of 200 terms.
TEST(Convolver, ManyFamiliesApproachTheNormalTail) {
  Families f;
  const int nf = 200;
  for (int i = 0; i < nf; i++) {
    // Scores 0, 1, 2 with 1/4, 1/2, 1/4 standardised: mean 1, sd sqrt(1/2).
    const double sd = std::sqrt(0.5);
    f.add({-1 / sd, 0, 1 / sd}, {0.25, 0.5, 0.25});
  }
  Convolver c(50000, nf);
  f.convolve(c);
  const double root = std::sqrt(double(nf));
  for (double z : {-2.0, -1.0, 0.5, 1.0, 2.0, 3.0}) {
    const double normal = 0.5 * std::erfc(z / std::sqrt(2.0));
    // The total is on a lattice of spacing 1/sd: half a lattice step is
    // about 0.025 of one sd of the total, which bounds the discrepancy.
    EXPECT_NEAR(c.calcpvalue(z * root), normal, 0.015) << z;
  }
}

TEST(Convolver, WritesTheTailsAndStopsOnAnUnwritableFile) {
  char dir[] = "/tmp/morvane-convolve-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  Families f;
  f.add({0, 1}, {0.5, 0.5});
  Convolver c(3, 1);
  f.convolve(c);
  const string name = string(dir) + "/ptable";
  c.write(name);
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0\t1\n0.5\t0.5\n1\t0.5\n");
  EXPECT_EXIT(c.write(string(dir) + "/missing/ptable"), testing::ExitedWithCode(1),
              "Unable to open file .*/missing/ptable for writing exact p-values");
  std::remove(name.c_str());
  rmdir(dir);
}

}  // namespace
