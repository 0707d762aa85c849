#ifndef MORVANE_PEDIGREE_NUMERIC_FISHERSEXACT_H
#define MORVANE_PEDIGREE_NUMERIC_FISHERSEXACT_H

// One-sided Fisher exact test of a 2 x 2 table as a standard normal score,
// and the upper-tail normal quantile it is converted with.

#include <vector>

class Fishersexact {
 public:
  // log_g[i] = ln(i!); grows on demand and lasts for the whole run.
  static std::vector<double>& log_g;

  // Makes sure log_g holds the entries 0 .. n; existing entries stay.
  static void setuplgamma(unsigned long n);
  // Table [[a, b], [c, d]]: the z with P(Z > z) = p, p being the probability
  // of this table and of every table with the same margins and a larger
  // top-left count. A p of exactly 1 (a = 0, or a as small as the margins
  // allow) gives minus infinity. Above 1/2 the score comes from the other
  // tail, 1 - p, and below the smallest double from the logarithm of p, so
  // that no table with a finite score gives NaN or infinity.
  static double test(unsigned long a, unsigned long b, unsigned long c, unsigned long d);
};

// The upper-tail standard normal quantile of p (-sqrt(2) times the inverse
// error function of 2p - 1). p outside (0, 1) or NaN gives NaN. The lower
// tail is computed from p itself, so p down to the smallest double keeps
// full precision.
double erfinv(double p);

// The same from ln p (any ln p < 0, also below the range of doubles).
double erfinvlog(double logp);

#endif
