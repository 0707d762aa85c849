/*
 * Computes the distribution of a sum of independent family scores by adding one family at a time
 * onto a fresh even grid that spans the running smallest to largest total. x and p hold the
 * current grid and masses, and xwork and pwork the next; they swap after each family. Finally the
 * masses are turned into upper tails. calcpvalue interpolates in these tails, and write saves them
 * to a file.
 */
#include "pedigree/numeric/convolve.h"

#include <algorithm>
#include <cmath>

#include "pedigree/files.h"
#include "pedigree/warning.h"

Convolver::Convolver(unsigned long n, unsigned long f)
    : x(new double[n]), p(new double[n]), nbins(n), nfam(f), xwork(new double[n]), pwork(new double[n]),
      lowest(0), binwidth(1), npoints(0) {
  // The bin width divides by nbins - 1.
  if (nbins < 2) internalerror();
}

Convolver::~Convolver() {
  delete[] x;
  delete[] p;
  delete[] xwork;
  delete[] pwork;
}

void Convolver::swap(double*& a, double*& b) { std::swap(a, b); }

namespace {

// Nearest bin (half to even, as the rounding mode is), clamped: rounding
// can put the largest total a hair past the last centre.
unsigned long binof(double s, double lowest, double width, unsigned long nbins) {
  // nearbyint follows the current rounding mode, which by default is to nearest with ties to even.
  const double k = std::nearbyint((s - lowest) / width);
  if (!(k > 0)) return 0;
  if (k >= static_cast<double>(nbins - 1)) return nbins - 1;
  return static_cast<unsigned long>(k);
}

}  // namespace

void Convolver::convolve(double** scores, double** probs, unsigned long* nscores) {
  std::fill(p, p + nbins, 0.0);
  std::fill(pwork, pwork + nbins, 0.0);
  npoints = 0;
  double hi = 0;
  for (unsigned long i = 0; i < nfam; i++) {
    const double* s = scores[i];
    const double* q = probs[i];
    const unsigned long n = nscores[i];
    double smin = 0, smax = 0;
    for (unsigned long k = 0; k < n; k++) {
      if (!std::isfinite(s[k])) internalerror();
      if (k == 0 || s[k] < smin) smin = s[k];
      if (k == 0 || s[k] > smax) smax = s[k];
    }
    if (i == 0) {
      lowest = smin;
      hi = smax;
    } else {
      lowest += smin;
      hi += smax;
    }
    // Totals from 0 to 10 with 11 bins give width 1; the floor keeps the width positive when every
    // score is equal.
    binwidth = std::max(1e-12, (hi - lowest) / static_cast<double>(nbins - 1));
    for (unsigned long j = 0; j < nbins; j++) xwork[j] = lowest + static_cast<double>(j) * binwidth;
    std::fill(pwork, pwork + nbins, 0.0);
    if (i == 0) {
      for (unsigned long k = 0; k < n; k++) pwork[binof(s[k], lowest, binwidth, nbins)] += q[k];
    } else {
      for (unsigned long j = 0; j < npoints; j++) {
        if (!(p[j] > 1e-12)) continue;
        for (unsigned long k = 0; k < n; k++)
          pwork[binof(s[k] + x[j], lowest, binwidth, nbins)] += q[k] * p[j];
      }
    }
    npoints = nbins;
    swap(x, xwork);
    swap(p, pwork);
  }
  // Masses [0.2, 0.5, 0.3] become tails [1, 0.8, 0.3].
  double c = 0;
  for (unsigned long j = 0; j < npoints; j++) {
    const double old = p[j];
    p[j] = 1 - c;
    c += old;
  }
}

double Convolver::calcpvalue(double s) const {
  if (npoints == 0) internalerror();
  // With lowest 0, width 1 and s = 2.3, k is 2; since x[2] <= s, the pair 2 and 3 is used, giving
  // p[2] + 0.3 (p[3] - p[2]).
  const double k = std::nearbyint((s - lowest) / binwidth);
  if (k >= static_cast<double>(nbins)) return 0;
  if (k < 0) return 1;
  const long kk = static_cast<long>(k);
  long lo = kk, hi = kk + 1;
  if (s < x[kk]) {
    lo = kk - 1;
    hi = kk;
  }
  if (lo < 0) return 1;
  // At or past the last centre there is no upper neighbour, so the last tail is used as it is.
  if (hi > static_cast<long>(nbins) - 1) return p[kk];
  return p[lo] + (s - x[lo]) / (x[hi] - x[lo]) * (p[hi] - p[lo]);
}

void Convolver::write(const string& name) const {
  if (npoints == 0) internalerror();
  Outfile file(name);
  if (!file.fileok()) fatal("Unable to open file " + file.path() + " for writing exact p-values");
  file.open();
  for (unsigned long j = 0; j < nbins; j++) file << x[j] << '\t' << p[j] << '\n';
  file.flush();
  // Flushing before the check makes write errors show in fail().
  bool ok = !file.fail();
  file.close();
  if (!ok) fatal("Cannot write exact p-value file " + file.path());
}
