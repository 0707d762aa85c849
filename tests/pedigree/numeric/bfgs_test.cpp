#include "pedigree/numeric/bfgs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The triangle (lo, lo), (lo, hi), (hi, lo) as three constraints through
// points, in the order the variance-component searches give them.
void triangle(BFGS& m, double lo, double hi) {
  double p0[2] = {lo, lo}, p1[2] = {lo, hi}, p2[2] = {hi, lo};
  double* e1[2] = {p1, p0};
  double* e2[2] = {p2, p1};
  double* e3[2] = {p0, p2};
  m.addconstraint(e1);
  m.addconstraint(e2);
  m.addconstraint(e3);
}

double bowl(double* x, unsigned long) {
  double a = x[0] - 0.3, b = x[1] - 0.2;
  return a * a + 2 * b * b + 0.5 * a * b + 1.0;
}
double outside(double* x, unsigned long) {
  double a = x[0] - 0.8, b = x[1] - 0.8;
  return a * a + b * b;
}
double flat(double* x, unsigned long) {
  double a = x[0] + x[1] - 0.5;
  return a * a;
}
// Minimum in the corner x = y = 0: two bounds active.
double corner(double* x, unsigned long) {
  double a = x[0] + 0.5, b = x[1] + 0.2;
  return a * a + b * b + 0.3 * a * b;
}
double bowl3(double* x, unsigned long) {
  double a = x[0] + 0.2, b = x[1] - 0.3, c = x[2] - 0.1;
  return a * a + b * b + c * c + 0.2 * b * c;
}

struct Case2 {
  const char* what;
  BFGS::Objective f;
  double x, y, fmin;
  unsigned long active;
};

TEST(BFGS, KnownConstrainedMinimaInTheTriangle) {
  const Case2 cases[] = {
      {"inside, no bound active", bowl, 0.3, 0.2, 1.0, 0},
      {"outside, the long edge active", outside, 0.5, 0.5, 0.18, 1},
      {"corner, two bounds active", corner, 0.0, 0.0, 0.25 + 0.04 + 0.3 * 0.1, 2},
  };
  for (const Case2& c : cases) {
    BFGS m(100, 2, 3, 1e-7, 1e-5, 0.1, false);
    triangle(m, 0.0, 1.0);
    double x[2] = {0.1, 0.1}, xl[2];
    double fmin;
    m.minimize(x, xl, fmin, 0, c.f);
    EXPECT_NEAR(x[0], c.x, 2e-3) << c.what;
    EXPECT_NEAR(x[1], c.y, 2e-3) << c.what;
    EXPECT_NEAR(fmin, c.fmin, 1e-5) << c.what;
    EXPECT_EQ(m.nactive, c.active) << c.what;
    EXPECT_EQ(xl[0], x[0]);
    EXPECT_EQ(xl[1], x[1]);
  }
}

TEST(BFGS, FlatDirection) {
  BFGS m(100, 2, 3, 1e-7, 1e-5, 0.1, false);
  triangle(m, 0.0, 1.0);
  double x[2] = {0.1, 0.1}, xl[2], fmin;
  m.minimize(x, xl, fmin, 0, flat);
  EXPECT_NEAR(x[0] + x[1], 0.5, 1e-3);
  EXPECT_LT(fmin, 1e-6);
  EXPECT_GE(x[0], -1e-12);
  EXPECT_GE(x[1], -1e-12);
}

TEST(BFGS, ThreeVariablesOnTheSimplex) {
  BFGS m(100, 3, 4, 1e-7, 1e-5, 0.1, false);
  double q0[3] = {5e-6, 5e-6, 5e-6}, q1[3] = {5e-6, 0.9999, 5e-6}, q2[3] = {0.9999, 5e-6, 5e-6},
         q3[3] = {5e-6, 5e-6, 0.9999};
  double* f1[3] = {q0, q2, q1};
  double* f2[3] = {q0, q3, q2};
  double* f3[3] = {q0, q1, q3};
  double* f4[3] = {q2, q3, q1};
  for (double** f : {f1, f2, f3, f4}) m.addconstraint(f);
  double x[3] = {0.1, 0.1, 0.1}, xl[3], fmin;
  m.minimize(x, xl, fmin, 0, bowl3);
  // The bound x >= 5e-6 is active; the other two variables are free.
  EXPECT_NEAR(x[0], 5e-6, 1e-9);
  EXPECT_NEAR(x[1], 0.3, 2e-3);
  EXPECT_NEAR(x[2], 0.1, 2e-3);
  EXPECT_EQ(m.nactive, 1u);
}

TEST(BFGS, NormalsGivenDirectly) {
  // x >= 0, y >= 0, -x - y >= -1, normals not normalised.
  BFGS m(100, 2, 3, 1e-7, 1e-5, 0.1, true);
  double n1[2] = {1, 0}, n2[2] = {0, 1}, n3[2] = {-2, -2};
  m.addconstraint(n1, 0);
  m.addconstraint(n2, 0);
  m.addconstraint(n3, -2);
  double x[2] = {0.2, 0.2}, xl[2], fmin;
  m.minimize(x, xl, fmin, 0, outside);
  EXPECT_NEAR(x[0], 0.5, 2e-3);
  EXPECT_NEAR(x[1], 0.5, 2e-3);
}

// A constant objective: no step is taken and the start is the minimum,
// also where the constant is so large that adding 1e-10 to it changes
// nothing.
double level;
double constant(double*, unsigned long) { return level; }

TEST(BFGS, ConstantObjectiveOfAnySize) {
  for (double c : {1.0, -3.0, 1e12, -2e11}) {
    level = c;
    BFGS m(5, 2, 3, 1e-7, 1e-5, 0.1, false);
    triangle(m, 0.0, 1.0);
    double x[2] = {0.1, 0.1}, xl[2], fmin;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.minimize(x, xl, fmin, 0, constant)) << c;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fmin, c);
    EXPECT_EQ(x[0], 0.1);
    EXPECT_EQ(x[1], 0.1);
    EXPECT_EQ(xl[1], 0.1);
  }
}

// 0 on the vertical line through the start (0.1, 0.1), -1 in the sliver
// that the forward difference in x probes, 1 + x elsewhere: the gradient
// promises a descent that no step finds, and the one step allowed ends
// above the start.
double sliver(double* x, unsigned long) {
  if (x[0] == 0.1) return 0;
  if (x[0] > 0.1 && x[0] < 0.1 + 1.5e-7) return -1;
  return 1 + x[0];
}

TEST(BFGS, EndingAboveTheStartGivesTheStartBack) {
  BFGS m(2, 2, 3, 1e-7, 1e-5, 0.1, false);
  triangle(m, 0.0, 1.0);
  double x[2] = {0.1, 0.1}, xl[2] = {-1, -1}, fmin = -1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.minimize(x, xl, fmin, 0, sliver));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fmin, 0.0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(x[i], 0.1);
    EXPECT_EQ(xl[i], 0.1);
  }
}

TEST(BFGSDeath, FailuresAndStepLimit) {
  EXPECT_EXIT(BFGS(100, 4, 4, 1e-7, 1e-5, 0.1, false), ::testing::ExitedWithCode(1), "ERROR Illegal n in BFGS");
  BFGS full(100, 2, 1, 1e-7, 1e-5, 0.1, false);
  double n1[2] = {1, 0};
  full.addconstraint(n1, 0);
  EXPECT_EXIT(full.addconstraint(n1, 0), ::testing::ExitedWithCode(1), "internal error");
  // Two steps cannot reach the minimum: warning, last point returned.
  testing::internal::CaptureStderr();
  BFGS m(2, 2, 3, 1e-7, 1e-5, 0.1, false);
  triangle(m, 0.0, 1.0);
  double x[2] = {0.1, 0.1}, xl[2], fmin;
  m.minimize(x, xl, fmin, 0, outside);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Max step-count exceeded in BFGS"), std::string::npos);
  EXPECT_LT(fmin, outside(xl, 0) + 1e-12);
  double start[2] = {0.1, 0.1};
  EXPECT_LT(fmin, outside(start, 0));
}

}  // namespace
