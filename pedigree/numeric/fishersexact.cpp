#include "pedigree/numeric/fishersexact.h"

#include <cfloat>
#include <cmath>

#include "pedigree/warning.h"

// Never destroyed, like the other run-wide tables.
std::vector<double>& Fishersexact::log_g = *new std::vector<double>;

void Fishersexact::setuplgamma(unsigned long n) {
  if (log_g.size() >= n + 1) return;
  unsigned long i = log_g.size();
  log_g.resize(n + 1, 0.0);
  if (i == 0) {
    log_g[0] = 0.0;
    i = 1;
  }
  for (; i <= n; i++) log_g[i] = log_g[i - 1] + std::log(static_cast<double>(i));
}

namespace {

double lg(unsigned long i) {
  if (i >= Fishersexact::log_g.size()) internalerror();
  return Fishersexact::log_g[i];
}

const double PI = 4.0 * std::atan(1.0);

// Rational first guess of the inverse error function for 0.7 < |y| < 1,
// from w = sqrt(-ln(tail)), tail = (1 - |y|) / 2.
double tailguess(double w) {
  return (((1.641345311 * w + 3.429567803) * w - 1.624906493) * w - 1.970840454) /
         ((1.6370678 * w + 3.5438892) * w + 1);
}

}  // namespace

double Fishersexact::test(unsigned long a, unsigned long b, unsigned long c, unsigned long d) {
  if (a == 0) return std::log(0.0);
  const unsigned long N = a + b + c + d;
  setuplgamma(N);
  const double K = lg(a + b) + lg(c + d) + lg(a + c) + lg(b + d) - lg(N);
  const unsigned long top = b < c ? b : c;
  // The most extreme table first: the smallest terms are added first.
  double p = 0.0, lmax = -HUGE_VAL;
  for (unsigned long j = 0; j <= top; j++) {
    const unsigned long k = top - j;
    const double l = K - lg(a + k) - lg(d + k) - lg(b - k) - lg(c - k);
    p += std::exp(l);
    if (l > lmax) lmax = l;
  }
  if (p > 0.5) {
    // Near 1 the sum keeps too few digits: P(Z < z) = 1 - p is the sum over
    // the tables with a smaller top-left count. None: p is exactly 1.
    double q = 0.0;
    const unsigned long low = a < d ? a : d;
    for (unsigned long k = low; k >= 1; k--)
      q += std::exp(K - lg(a - k) - lg(d - k) - lg(b + k) - lg(c + k));
    return q > 0.0 ? -erfinv(q) : std::log(0.0);
  }
  if (p >= DBL_MIN) return erfinv(p);
  // Every term underflowed or nearly: the same sum relative to its largest
  // term, in logarithms.
  double s = 0.0;
  for (unsigned long j = 0; j <= top; j++) {
    const unsigned long k = top - j;
    s += std::exp(K - lg(a + k) - lg(d + k) - lg(b - k) - lg(c - k) - lmax);
  }
  return erfinvlog(lmax + std::log(s));
}

double erfinv(double p) {
  if (!(p > 0.0 && p < 1.0)) return std::sqrt(-1.0);
  const double y = 2.0 * p - 1.0;
  double x;
  if (std::fabs(y) <= 0.7) {
    const double w = y * y;
    x = y * (((-0.140543331 * w + 0.914624893) * w - 1.645349621) * w + 0.886226899) /
        ((((0.012229801 * w - 0.329097515) * w + 1.442710462) * w - 2.118377725) * w + 1);
  } else if (y > 0.0) {
    x = tailguess(std::sqrt(-std::log(1.0 - p)));
  } else {
    x = -tailguess(std::sqrt(-std::log(p)));
  }
  if (y >= 0.0) {
    // Newton on erf(x) = y.
    for (int i = 0; i < 2; i++) x -= (std::erf(x) - y) / ((2.0 / std::sqrt(PI)) * std::exp(-x * x));
    return -std::sqrt(2.0) * x;
  }
  // Newton on ln erfc(-x) = ln 2p: it keeps the digits that 2p - 1 rounds
  // away and converges from the first guess also far in the tail, where
  // erfc falls off too fast for Newton on erfc itself.
  const double target = std::log(2.0 * p);
  for (int i = 0; i < 8; i++) {
    const double e = std::erfc(-x);
    const double step = (std::log(e) - target) * e / ((2.0 / std::sqrt(PI)) * std::exp(-x * x));
    x -= step;
    if (i >= 1 && std::fabs(step) <= 1e-15 * std::fabs(x)) break;
  }
  return -std::sqrt(2.0) * x;
}

double erfinvlog(double logp) {
  if (!(logp < 0.0)) return std::sqrt(-1.0);
  if (logp > std::log(DBL_MIN) + 50.0) return erfinv(std::exp(logp));
  // Far in the upper tail: solve ln Q(z) = logp with the asymptotic series
  // Q(z) = phi(z) / z * (1 - 1/z^2 + 3/z^4 - 15/z^6), z above 37 here.
  double z = std::sqrt(-2.0 * logp);
  for (int i = 0; i < 50; i++) {
    const double z2 = z * z;
    const double s = 1.0 - 1.0 / z2 + 3.0 / (z2 * z2) - 15.0 / (z2 * z2 * z2);
    const double h = -0.5 * z2 - std::log(z * std::sqrt(2.0 * PI)) + std::log(s) - logp;
    // d/dz ln Q(z) = -z - 1/z to well within the series' accuracy.
    const double step = h / (-z - 1.0 / z);
    z -= step;
    if (std::fabs(step) < 1e-13 * z) break;
  }
  return z;
}
