#include "pedigree/numeric/maximize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "options/options.h"

namespace {

double centre = 0;
unsigned long lasttag = 0;
unsigned long evaluations = 0;

double parabola(double x, unsigned long tag) {
  lasttag = tag;
  evaluations++;
  return -(x - centre) * (x - centre);
}

class MaximizorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!options) options = new Options();
    options->warnonmultiplemaxima = false;
    evaluations = 0;
  }
  void TearDown() override { options->warnonmultiplemaxima = false; }
};

TEST_F(MaximizorTest, GridIsEven) {
  Maximizor m(-5, 5, 100, 11, true);
  for (unsigned long i = 0; i < 11; i++) EXPECT_DOUBLE_EQ(m.grid[i], -5.0 + i);
}

TEST_F(MaximizorTest, InteriorPeakIsRefined) {
  // The start lies off the grid, so a start value claimed far below every
  // grid value lets the maximum through (the grid never reuses it).
  for (double c : {0.37, 0.05, 0.5, 0.93}) {
    centre = c;
    Maximizor m(0, 1, 100, 11, false);
    double x, v;
    m.maximize(-100, 0.55, parabola, 7, x, v);
    EXPECT_NEAR(x, c, 1e-3) << c;
    EXPECT_NEAR(v, 0, 1e-6) << c;
    EXPECT_EQ(lasttag, 7u);
  }
}

TEST_F(MaximizorTest, RisingFunctionStopsAtTheBoundUnlessItMayLeave) {
  centre = 1.3;
  double x, v;
  Maximizor inside(0, 1, 100, 11, false);
  inside.maximize(-100, 0.55, parabola, 0, x, v);
  EXPECT_NEAR(x, 1.0, 1e-3);
  EXPECT_LE(x, 1.0);
  Maximizor outside(0, 1, 100, 11, true);
  outside.maximize(-100, 0.55, parabola, 0, x, v);
  EXPECT_NEAR(x, 1.3, 1e-3);
  EXPECT_NEAR(v, 0, 1e-6);
  // Falling at the lower end: the outward search goes below lo.
  centre = -2.2;
  outside.maximize(-100, 0.55, parabola, 0, x, v);
  EXPECT_NEAR(x, -2.2, 1e-3);
}

TEST_F(MaximizorTest, ConstantFunctionGivesTheStart) {
  Maximizor m(-1, 1, 100, 11, true);
  double x, v;
  testing::internal::CaptureStderr();
  m.maximize(3, 0.25, [](double, unsigned long) { return 3.0; }, 0, x, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(x, 0.25);
  EXPECT_EQ(v, 3.0);
}

TEST_F(MaximizorTest, StartOutsideTheGridBecomesLo) {
  centre = 0.5;
  Maximizor m(0, 1, 100, 11, false);
  double x, v;
  // The start moves to lo with f(lo) = -0.25; the peak lies above it.
  m.maximize(5, 2.0, parabola, 0, x, v);
  EXPECT_NEAR(x, 0.5, 1e-3);
  // A start outside whose replacement is the best point.
  centre = -3;
  m.maximize(5, 2.0, parabola, 0, x, v);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(v, -9.0);
}

TEST_F(MaximizorTest, MaximumBelowTheStartValueIsIgnored) {
  centre = 0.37;
  Maximizor m(0, 1, 100, 11, false);
  double x, v;
  m.maximize(1.0, 0.55, parabola, 0, x, v);  // claims f(0.55) = 1, above every value
  EXPECT_EQ(x, 0.55);
  EXPECT_EQ(v, 1.0);
}

double twopeaks(double x, unsigned long) {
  // Peaks at 0.2 (height 1) and 0.8 (height 2).
  return std::max(1 - 100 * (x - 0.2) * (x - 0.2), 2 - 100 * (x - 0.8) * (x - 0.8));
}

TEST_F(MaximizorTest, TwoPeaksGiveTheHigherAndWarnOnlyWhenAsked) {
  Maximizor m(0, 1, 100, 11, false);
  double x, v;
  testing::internal::CaptureStderr();
  m.maximize(-1e9, 0.55, twopeaks, 4, x, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NEAR(x, 0.8, 1e-3);
  EXPECT_NEAR(v, 2, 1e-6);
  options->warnonmultiplemaxima = true;
  testing::internal::CaptureStderr();
  m.maximize(-1e9, 0.55, twopeaks, 4, x, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING Multiple maxima at 4\n");
  EXPECT_NEAR(x, 0.8, 1e-3);
  // With the start above the lower peak, that peak is no maximum at all.
  testing::internal::CaptureStderr();
  m.maximize(1.5, 0.55, twopeaks, 4, x, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NEAR(x, 0.8, 1e-3);
}

TEST_F(MaximizorTest, IterationLimitIsSharedAndWarned) {
  centre = 0.37;
  Maximizor m(0, 1, 3, 11, false);
  double x, v;
  testing::internal::CaptureStderr();
  m.maximize(-100, 0.55, parabola, 12, x, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING Maximum number of iterations(3) exceeded at 12\n");
  EXPECT_EQ(m.iterations, 3u);
  EXPECT_NEAR(x, 0.37, 0.05);
}

TEST_F(MaximizorTest, PlateauStartsASearchAtEachEnd) {
  // Flat top on [0.3, 0.7]: the grid shows a rise onto it and a fall off it;
  // both ends are recorded with the same value, the first one stays.
  options->warnonmultiplemaxima = true;
  Maximizor m(0, 1, 100, 11, false);
  double x, v;
  testing::internal::CaptureStderr();
  m.maximize(-1e9, 0.55, [](double y, unsigned long) { return y < 0.3 ? y - 0.3 : (y > 0.7 ? 0.7 - y : 0.0); }, 9, x,
             v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING Multiple maxima at 9\n");
  EXPECT_EQ(v, 0.0);
  EXPECT_GE(x, 0.3 - 1e-9);
  EXPECT_LE(x, 0.7 + 1e-9);
}

double loglik(double d, unsigned long) {
  // Sum of ln(1 + d z) for z = 1, 1, -0.5: maximum where 2/(1+d) = 0.5/(1-0.5d),
  // that is d = 1.
  return 2 * std::log(1 + d) + std::log(1 - 0.5 * d);
}

TEST_F(MaximizorTest, LinearLikelihoodWithClosedFormMaximum) {
  Maximizor m(-1, 2, 100, 11, false);
  double x, v;
  m.maximize(0, 0, loglik, 0, x, v);
  EXPECT_NEAR(x, 1.0, 1e-3);
  EXPECT_NEAR(v, 2 * std::log(2.0) + std::log(0.5), 1e-6);
}

TEST_F(MaximizorTest, MinusInfinityAtABoundIsNoMaximum) {
  // ln(1 - d) on [-1, 1]: -infinity at the upper bound, rising towards -1.
  Maximizor m(-1, 1, 100, 11, false);
  double x, v;
  m.maximize(0, 0, [](double d, unsigned long) { return std::log(1 - d); }, 0, x, v);
  EXPECT_NEAR(x, -1.0, 1e-3);
  EXPECT_TRUE(std::isfinite(v));
}

TEST(MaximizorDeath, TooFewGridPoints) {
  EXPECT_EXIT(Maximizor(0, 1, 10, 1, false), testing::ExitedWithCode(1), "ERROR internal error!!");
}

}  // namespace
