/*
 * Draws from the one erand48/nrand48 state in options->seed and builds gamma variates from it.
 * Integer shapes use a product of uniforms or a tangent-proposal rejection, shapes below 1 a
 * two-branch rejection, and other shapes add both parts. Crossover distances are gamma draws whose
 * shape is a geometric multiple of f.
 */
#include "pedigree/numeric/rgamma.h"

#include <cmath>
#include <cstdlib>

#include "options/options.h"
#include "pedigree/warning.h"

double runif() { return erand48(options->seed); }

long nrunif() { return nrand48(options->seed); }

double gsl_ran_gamma_int(unsigned int n) {
  if (n < 12) {
    double prod = 1;
    // 1 - runif() lies in (0, 1], so the logarithm is finite; minus the log of the product is a
    // sum of n unit exponentials.
    for (unsigned int i = 0; i < n; i++) prod *= 1 - runif();
    return -std::log(prod);
  }
  return gamma_large(n);
}

double gamma_large(double a) {
  double sqa = std::sqrt(2 * a - 1);
  double x, y, v;
  do {
    do {
      // Proposals with x <= 0 are redrawn, since the acceptance test takes log(x).
      y = std::tan(M_PI * runif());
      x = sqa * y + a - 1;
    } while (x <= 0);
    v = runif();
  } while (v > (1 + y * y) * std::exp((a - 1) * std::log(x / (a - 1)) - sqa * y));
  return x;
}

double gamma_frac(double a) {
  const double p = 2.718281828459045 / (a + 2.718281828459045);
  double x, q;
  do {
    double u = runif();
    double v = runif();
    if (u < p) {
      x = std::exp((1 / a) * std::log(1 - v));
      q = std::exp(-x);
    } else {
      x = 1 - std::log(1 - v);
      q = std::exp((a - 1) * std::log(x));
    }
  } while (runif() >= q);
  return x;
}

namespace {
double gammascale1(double a) {
  unsigned int n = static_cast<unsigned int>(std::floor(a));
  if (a == n) return gsl_ran_gamma_int(n);
  if (n == 0) return gamma_frac(a);
  double g = gsl_ran_gamma_int(n);  // the integer part is drawn first
  return g + gamma_frac(a - n);
}
}  // namespace

// b multiplies here as a scale and divides in rgamma as a rate.
double gsl_ran_gamma(double a, double b) { return gammascale1(a) * b; }

double rgamma(double a, double b) { return gammascale1(a) / b; }

double rgammamix(double f) {
  // f <= 0 would give 0/0 and an endless residual loop.
  if (!(f > 0)) fatal(string("Illegal interference parameter ") + f + " (must be greater than 0)");
  // k exceeds j with probability 2^-j, so its mean is 2. The shape k f with rate 2f then has mean
  // k / 2, which is 1 Morgan on average.
  double k = std::ceil(-std::log(1 - runif()) / std::log(2.0));
  return rgamma(k * f, 2 * f);
}

double rgammamix_end(double f) {
  // Starting 200 Morgans before the point lets the process settle, and the overshoot past 0 is the
  // distance returned.
  double s = -200;
  while (s < 0) s += rgammamix(f);
  return s;
}
