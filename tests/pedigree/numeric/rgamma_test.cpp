/*
 * Checks that runif and nrunif give exactly the draws of erand48 and nrand48 on the three-word
 * seed in options, that the gamma and crossover-distance generators built on them have the
 * expected means and variances, and that a reseed repeats a sequence. The fixture gives each test
 * a new Options with one fixed seed and afterwards restores the global pointer, so every test
 * starts from the same stream state whatever ran before.
 */
#include "pedigree/numeric/rgamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "options/options.h"

namespace {

// A fresh record with a fixed stream state for each test.
class Random : public testing::Test {
 protected:
  // Holds the global options pointer for the test's length; TearDown deletes the test's own
  // Options and puts this one back.
  Options* saved = nullptr;
  void SetUp() override {
    saved = options;
    options = new Options();
    // The draws read and advance options->seed, so the seed is set on the new Options before any
    // draw.
    seed(0x1234, 0xabcd, 0x330e);
  }
  void TearDown() override {
    delete options;
    options = saved;
  }
  static void seed(unsigned short a, unsigned short b, unsigned short c) {
    options->seed[0] = a;
    options->seed[1] = b;
    options->seed[2] = c;
  }
};

// A local copy of the seed runs in step with the shared one; the final equality shows each draw
// advances options->seed itself.
TEST_F(Random, DrawsAreThoseOfTheCLibrary) {
  unsigned short mine[3] = {0x1234, 0xabcd, 0x330e};
  for (int i = 0; i < 1000; i++) {
    // Every third draw is an integer draw, so both kinds interleave on one stream.
    if (i % 3 == 2)
      ASSERT_EQ(nrunif(), nrand48(mine)) << i;
    else
      ASSERT_EQ(runif(), erand48(mine)) << i;
  }
  EXPECT_EQ(options->seed[0], mine[0]);
  EXPECT_EQ(options->seed[1], mine[1]);
  EXPECT_EQ(options->seed[2], mine[2]);
}

TEST_F(Random, DrawsFollowTheLinearCongruentialRecurrence) {
  // X' = (0x5DEECE66D X + 0xB) mod 2^48, the draw is X' / 2^48.
  uint64_t x = (uint64_t(0x330e) << 32) | (uint64_t(0xabcd) << 16) | 0x1234;
  for (int i = 0; i < 5; i++) {
    // The mask keeps the low 48 bits, which is the mod 2^48.
    x = (0x5DEECE66DULL * x + 0xB) & ((uint64_t(1) << 48) - 1);
    // Exact equality holds because a 48-bit integer scaled by 2^-48 is exact in a double.
    ASSERT_EQ(runif(), std::ldexp(double(x), -48));
  }
}

struct Moments {
  double mean, var;
};

// Mean and population variance (divided by n, not n - 1) of n draws.
template <class F>
Moments sample(F draw, int n) {
  double s = 0, s2 = 0;
  for (int i = 0; i < n; i++) {
    double x = draw();
    s += x;
    s2 += x * x;
  }
  double m = s / n;
  return {m, s2 / n - m * m};
}

// The mean must lie within five standard errors: for a = 0.3, b = 1 that is 5 sqrt(0.3 / 200000),
// about 0.0061; the variance within 5%.
TEST_F(Random, GammaVariatesHaveTheirMeanAndVariance) {
  // Shape a, rate b: mean a/b, variance a/b^2. Covers the fractional,
  // small integer, mixed and large integer generators.
  const int n = 200000;
  for (double a : {0.3, 1.0, 2.5, 7.0, 12.0, 30.5}) {
    for (double b : {1.0, 4.0}) {
      Moments m = sample([&] { return rgamma(a, b); }, n);
      double mean = a / b, var = a / (b * b);
      EXPECT_NEAR(m.mean, mean, 5 * std::sqrt(var / n)) << a << " " << b;
      EXPECT_NEAR(m.var, var, 0.05 * var) << a << " " << b;
    }
    // A mean of 2a here means the second argument acts as a scale, not a rate.
    Moments s = sample([&] { return gsl_ran_gamma(a, 2.0); }, n);
    EXPECT_NEAR(s.mean, 2 * a, 5 * std::sqrt(4 * a / n)) << a;
  }
}

TEST_F(Random, CrossoverDistancesAverageOneMorgan) {
  for (double f : {1.0, 4.0}) {
    Moments m = sample([&] { return rgammamix(f); }, 200000);
    EXPECT_NEAR(m.mean, 1.0, 0.02) << f;
  }
  // Without interference the distance is exponential: variance 1.
  Moments e = sample([&] { return rgammamix(1.0); }, 200000);
  EXPECT_NEAR(e.var, 1.0, 0.05);
  // The end distance is checked only for sign.
  for (int i = 0; i < 200; i++) ASSERT_GE(rgammamix_end(2.0), 0.0);
}

TEST_F(Random, FixedSeedRepeatsExactly) {
  std::vector<double> first, second;
  for (int i = 0; i < 100; i++) first.push_back(rgamma(2.5, 1.0) + rgammamix(3.0));
  // Reseeding returns the stream to the fixture's start, so the 100 sums repeat exactly.
  seed(0x1234, 0xabcd, 0x330e);
  for (int i = 0; i < 100; i++) second.push_back(rgamma(2.5, 1.0) + rgammamix(3.0));
  EXPECT_EQ(first, second);
}

TEST_F(Random, IntegerPartIsDrawnBeforeTheFraction) {
  // Shape 0 gives 0 as its gamma variate.
  EXPECT_EQ(gsl_ran_gamma_int(0), 0.0);
  // This copy predicts the draws rgamma will take from the shared seed.
  unsigned short mine[3] = {0x1234, 0xabcd, 0x330e};
  // rgamma(1, 1) is -log of one draw.
  double u = erand48(mine);
  EXPECT_DOUBLE_EQ(rgamma(1.0, 1.0), -std::log(1 - u));
  // rgamma(2.5, 1) starts with two draws for its integer part.
  double u1 = erand48(mine), u2 = erand48(mine);
  // The fractional part adds a positive amount to the two-draw integer part, hence only a lower
  // bound.
  double g = rgamma(2.5, 1.0);
  EXPECT_GT(g, -std::log((1 - u1) * (1 - u2)));
}

TEST_F(Random, NonPositiveInterferenceIsRefused) {
  // Interference 0 ends the process with code 1.
  EXPECT_EXIT(rgammamix(0.0), testing::ExitedWithCode(1), "Illegal interference parameter 0");
}

}  // namespace
