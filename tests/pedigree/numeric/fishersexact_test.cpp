#include "pedigree/numeric/fishersexact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double logchoose(double n, double k) { return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1); }

// ln of the probability of the tables with the same margins whose top-left
// count is at least a (upper) or below a (lower); -inf for no table.
double logtail(unsigned long a, unsigned long b, unsigned long c, unsigned long d, bool upper) {
  const double r1 = a + b, r2 = c + d, c1 = a + c, N = r1 + r2;
  std::vector<double> terms;
  const double lo = std::max(0.0, c1 - r2), hi = std::min(r1, c1);
  for (double x = upper ? a : lo; upper ? x <= hi : x < a; x++)
    terms.push_back(logchoose(r1, x) + logchoose(r2, c1 - x) - logchoose(N, c1));
  double mx = -HUGE_VAL;
  for (double t : terms) mx = std::max(mx, t);
  if (terms.empty()) return mx;
  double s = 0;
  for (double t : terms) s += std::exp(t - mx);
  return mx + std::log(s);
}

// The z with P(Z > z) = exp(logp), by bisection on erfc.
double quantile(double logp) {
  double lo = -40, hi = 38;
  for (int i = 0; i < 200; i++) {
    double mid = (lo + hi) / 2;
    if (std::log(0.5 * std::erfc(mid / std::sqrt(2.0))) > logp)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

TEST(Fishersexact, MatchesHypergeometricEnumeration) {
  struct Table {
    unsigned long a, b, c, d;
  } tables[] = {{1, 0, 0, 1},     {5, 1, 1, 5},     {20, 0, 0, 20},   {3, 7, 9, 2},    {4, 4, 4, 4},
                {12, 30, 7, 45},  {1, 9, 0, 10},    {2, 0, 5, 3},     {0, 3, 3, 0},    {50, 0, 0, 50},
                {500, 400, 300, 600}, {1500, 1400, 1350, 1600}, {7, 0, 3, 0}, {9, 1, 0, 0},
                // p within 1e-12 of 1, yet a finite score near -7.
                {141, 343, 428, 462}, {1, 1, 1, 0}, {300, 500, 400, 400}};
  for (const Table& t : tables) {
    const double z = Fishersexact::test(t.a, t.b, t.c, t.d);
    const std::string what = std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
                             std::to_string(t.d);
    const double up = logtail(t.a, t.b, t.c, t.d, true), low = logtail(t.a, t.b, t.c, t.d, false);
    if (std::isinf(low)) {
      // p = 1: no table with a smaller count; never NaN.
      EXPECT_TRUE(std::isinf(z) && z < 0) << what << " gives " << z;
      continue;
    }
    // Above p = 1/2 the reference too comes from the lower tail.
    const double want = up > std::log(0.5) ? -quantile(low) : quantile(up);
    EXPECT_NEAR(z, want, 1e-8 * std::max(1.0, std::fabs(z))) << what;
  }
  // The worked values: p = 1/2 gives 0, (5, 1, 1, 5) p = 0.04004.
  EXPECT_NEAR(Fishersexact::test(1, 0, 0, 1), 0.0, 1e-15);
  EXPECT_NEAR(Fishersexact::test(5, 1, 1, 5), 1.7502, 5e-5);
  EXPECT_NEAR(Fishersexact::test(20, 0, 0, 20), 6.7527, 5e-5);
  // p = 9.9e-30 once gave NaN through 2p - 1 = -1.
  EXPECT_TRUE(std::isfinite(Fishersexact::test(50, 0, 0, 50)));
}

TEST(Fishersexact, TailsBelowTheRangeOfDoublesStayFinite) {
  // p = 1 / C(4000, 2000), about 10^-1203.
  const double lp = -logchoose(4000, 2000);
  const double z = Fishersexact::test(2000, 0, 0, 2000);
  ASSERT_TRUE(std::isfinite(z));
  // ln Q(z) = -z^2/2 - ln(z sqrt(2 pi)) to within 1/z^2.
  EXPECT_NEAR(-z * z / 2 - std::log(z * std::sqrt(2 * M_PI)), lp, 1e-3);
  EXPECT_GT(z, Fishersexact::test(1000, 0, 0, 1000));
  EXPECT_GT(Fishersexact::test(1000, 0, 0, 1000), Fishersexact::test(300, 0, 0, 300));
}

TEST(Fishersexact, TableGrowsAndKeepsItsEntries) {
  Fishersexact::setuplgamma(10);
  ASSERT_GE(Fishersexact::log_g.size(), 11u);
  const double ten = Fishersexact::log_g[10];
  EXPECT_NEAR(ten, std::log(3628800.0), 1e-12);
  Fishersexact::setuplgamma(3);
  EXPECT_GE(Fishersexact::log_g.size(), 11u);
  Fishersexact::setuplgamma(200);
  EXPECT_EQ(Fishersexact::log_g[10], ten);
  EXPECT_EQ(Fishersexact::log_g[0], 0.0);
  EXPECT_NEAR(Fishersexact::log_g[200], std::lgamma(201.0), 1e-9);
}

TEST(Erfinv, KnownValues) {
  EXPECT_NEAR(erfinv(0.5), 0.0, 1e-15);
  EXPECT_NEAR(erfinv(0.025), 1.959963984540054, 1e-13);
  EXPECT_NEAR(erfinv(0.975), -1.959963984540054, 1e-13);
  EXPECT_NEAR(erfinv(0.05), 1.6448536269514722, 1e-13);
  EXPECT_NEAR(erfinv(0.15865525393145707), 1.0, 1e-13);
  EXPECT_NEAR(erfinv(1e-10), 6.361340902404056, 1e-12);
  for (double p : {0.0, 1.0, -0.1, 1.5, std::nan("")}) EXPECT_TRUE(std::isnan(erfinv(p))) << p;
}

TEST(Erfinv, InvertsTheErrorFunction) {
  // Both branches of the first guess, their borders (|2p - 1| = 0.7 near
  // z = 1.036) and the far upper tail down to the smallest doubles.
  for (double z = -3.0; z <= 37.5; z += 0.0625) {
    const double p = 0.5 * std::erfc(z / std::sqrt(2.0));
    EXPECT_NEAR(erfinv(p), z, 1e-12 * std::max(1.0, std::fabs(z))) << "z " << z;
  }
  for (double z : {1.0364333894937896, 36.0, 37.0, 37.5}) {
    const double p = 0.5 * std::erfc(z / std::sqrt(2.0));
    EXPECT_NEAR(erfinvlog(std::log(p)), z, 1e-9 * z) << "z " << z;
  }
  EXPECT_TRUE(std::isnan(erfinvlog(0.0)));
}

}  // namespace
