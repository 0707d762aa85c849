#include "distributions/scoredistmoments.h"

#include <cmath>

#include "pedigree/warning.h"

Scoredistmoments::Scoredistmoments(const string& pt, unsigned long d) : Scoredist(pt, d), numiv(0), nasym(0) {}

size_t Scoredistmoments::recordlength(double points, double nnull, unsigned long degree) {
  const double d = static_cast<double>(degree), dnull = degree < 2 ? 2 : d;
  return static_cast<size_t>(2 * nnull + 2 + nnull * dnull + points * d);
}

void Scoredistmoments::layout() {
  kept = degree;
  nnull = nnulldist();
  nullat = 2 * nnull + 2;
  momentsat = nullat + nnull * nullwidth();
  store.reset(recordlength(static_cast<double>(npoints), static_cast<double>(nnull), kept));
}

void Scoredistmoments::reset(unsigned long n) {
  npoints = n;
  store.reset(1);
  current = nullptr;
}

const double* Scoredistmoments::record(unsigned long i) const {
  if (i >= store.size()) internalerror();
  return store.record(i);
}

double* Scoredistmoments::currentrecord() {
  if (!current || store.size() == 0 || families.empty()) internalerror();
  return current;
}

double Scoredistmoments::memoryneed(const Chromosomesize& size) const {
  const double points = pointcount(pt, *size.map);
  const double nnullrows = nullconstant ? 1 : points;
  // Per family one record: null mean and sd per null row, moments per
  // point and null row.
  return Recordstore::bytes(static_cast<double>(countfamilies(size)), recordlength(points, nnullrows, degree));
}

void Scoredistmoments::nextfam(unsigned long k, double* w) {
  if (k == 0) {
    if (store.size() == 0)
      layout();
    else if (kept != degree || nnull != nnulldist())
      internalerror();
    current = store.push();
    current[2 * nnull] = 1e300;
    current[2 * nnull + 1] = -1e300;
    Family* family = curfamily();
    if (!family) internalerror();
    scorelayout(family, numiv, nasym);
  }
  double* f = currentrecord();
  if (k >= nnull) internalerror();
  double& minscore = f[2 * nnull];
  double& maxscore = f[2 * nnull + 1];
  const uint64_t n = numiv << nasym;
  if (!calc || !calc->scores || calc->numscores < n) internalerror();
  const double* s = calc->scores;

  double mean = 0.0, second = 0.0;
  bool integral = true;
  for (uint64_t i = 0; i < n; i++) {
    const double h = w ? w[i % numiv] : 1.0;
    mean += h * s[i];
    second += h * (s[i] * s[i]);
    if (k == 0) {
      if (s[i] < minscore) minscore = s[i];
      if (s[i] > maxscore) maxscore = s[i];
      if (s[i] != std::floor(s[i])) integral = false;
    }
  }
  // Every configuration repeats the null vector's weights, which sum to 1.
  const double total = w ? static_cast<double>(uint64_t(1) << nasym) : static_cast<double>(n);
  mean /= total;
  second /= total;
  const double variance = second - mean * mean;
  const double sd = variance < 1e-8 ? 0.0 : std::sqrt(variance);
  f[k] = mean;
  f[nnull + k] = sd;

  const unsigned long d = kept;
  if (k == 0) {
    powers.clear();
    if (integral && sd != 0.0 && d <= maxlocal && maxscore - minscore < maxpowerrows) {
      // Each score's powers of z, formed as the posterior sums form them.
      const uint64_t rows = static_cast<uint64_t>(maxscore - minscore) + 1;
      powers.resize(rows * d);
      for (uint64_t r = 0; r < rows; r++) {
        const double z = (minscore + static_cast<double>(r) - mean) / sd;
        double zp = z;
        for (unsigned long e = 0; e < d; e++) {
          powers[r * d + e] = zp;
          zp *= z;
        }
      }
    }
  }

  double* nm = f + nullat + k * nullwidth();
  nm[0] = 0.0;
  // A score that cannot vary has z = 0 under the null: its second moment
  // is 0, as the posterior rows of such a family are.
  nm[1] = sd == 0.0 ? 0.0 : 1.0;
  for (unsigned long e = 2; e < d; e++) nm[e] = 0.0;
  if (sd == 0.0 || d <= 2) return;
  for (uint64_t i = 0; i < n; i++) {
    const double h = w ? w[i % numiv] : 1.0;
    const double z = (s[i] - mean) / sd;
    double zp = z * z * z;
    for (unsigned long e = 2; e < d; e++) {
      nm[e] += h * zp;
      zp *= z;
    }
  }
  for (unsigned long e = 2; e < d; e++) nm[e] /= total;
}

namespace {

// The sums of x * z^(e+1), e < D, of the n values x = v[j] against their
// scores s[j]: the same terms in the same order as the general loop, the D
// sums kept in registers (a sum kept in memory is stored at every value).
// SCALE: each value is first multiplied by factor, in v too. POWERS: z^(e+1)
// looked up by the integer score, pw[(s[j] - lo) * D + e]; else z = (s[j] -
// mean) / sd formed per value.
template <unsigned long D, bool SCALE, bool POWERS>
inline void momentsums(double* acc, double* v, double factor, const double* s, const double* pw, double lo,
                       double mean, double sd, uint64_t n) {
  double a[D];
  for (unsigned long e = 0; e < D; e++) a[e] = acc[e];
  for (uint64_t j = 0; j < n; j++) {
    double x = v[j];
    if constexpr (SCALE) {
      x *= factor;
      v[j] = x;
    }
    if constexpr (POWERS) {
      const double* zp = pw + static_cast<uint64_t>(s[j] - lo) * D;
      for (unsigned long e = 0; e < D; e++) a[e] += x * zp[e];
    } else {
      const double z = (s[j] - mean) / sd;
      double zp = z;
      for (unsigned long e = 0; e < D; e++) {
        a[e] += x * zp;
        zp *= z;
      }
    }
  }
  for (unsigned long e = 0; e < D; e++) acc[e] = a[e];
}

// momentsums for d moments, d at most Scoredistmoments' maxlocal.
template <bool SCALE, bool POWERS>
void momentsums(unsigned long d, double* acc, double* v, double factor, const double* s, const double* pw,
                double lo, double mean, double sd, uint64_t n) {
  switch (d) {
    case 1: return momentsums<1, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 2: return momentsums<2, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 3: return momentsums<3, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 4: return momentsums<4, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 5: return momentsums<5, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 6: return momentsums<6, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 7: return momentsums<7, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    case 8: return momentsums<8, SCALE, POWERS>(acc, v, factor, s, pw, lo, mean, sd, n);
    default: internalerror();
  }
}

}  // namespace

void Scoredistmoments::set(double* vector, unsigned long p) { sums(vector, 1, false, p); }

void Scoredistmoments::setscaled(double* vector, double factor, uint64_t n, unsigned long p) {
  double* f = currentrecord();
  if (p >= npoints) internalerror();
  const unsigned long b = nullconstant ? 0 : p;
  if (b >= nnull) internalerror();
  // Scaled as read only where one pass over the vector covers all of it.
  if (n != numiv || nasym != 0 || f[nnull + b] == 0.0 || kept > maxlocal) {
    Distribution::setscaled(vector, factor, n, p);
    return;
  }
  sums(vector, factor, true, p);
}

void Scoredistmoments::sums(double* vector, double factor, bool scaled, unsigned long p) {
  double* f = currentrecord();
  if (p >= npoints) internalerror();
  const unsigned long b = nullconstant ? 0 : p;
  if (b >= nnull) internalerror();
  const double sd = f[nnull + b];
  if (sd == 0.0) return;
  const double mean = f[b];
  const double* s = calc->scores;
  const unsigned long d = kept;
  double* row = f + momentsat + p * d;
  const uint64_t blocks = uint64_t(1) << nasym;
  // Every block reads the same vector: scaled as read, it would be scaled
  // once per block.
  if (scaled && blocks > 1) internalerror();
  // The powers were tabled under null row 0.
  const bool tabled = b == 0 && !powers.empty();
  const double* pw = powers.data();
  const double lo = f[2 * nnull];
  for (uint64_t v = 0; v < blocks; v++) {
    const double* sv = s + v * numiv;
    if (d > maxlocal)
      accumulate(row, vector, sv, mean, sd);
    else if (tabled)
      scaled ? momentsums<true, true>(d, row, vector, factor, sv, pw, lo, mean, sd, numiv)
            : momentsums<false, true>(d, row, vector, factor, sv, pw, lo, mean, sd, numiv);
    else
      scaled ? momentsums<true, false>(d, row, vector, factor, sv, pw, lo, mean, sd, numiv)
            : momentsums<false, false>(d, row, vector, factor, sv, pw, lo, mean, sd, numiv);
  }
  if (nasym > 0) {
    const double scale = 1.0 / static_cast<double>(blocks);
    for (unsigned long e = 0; e < d; e++) row[e] *= scale;
  }
}

void Scoredistmoments::accumulate(double* row, const double* vector, const double* s, double mean, double sd) {
  const unsigned long d = kept;
  for (uint64_t j = 0; j < numiv; j++) {
    const double z = (s[j] - mean) / sd;
    double zp = z;
    for (unsigned long e = 0; e < d; e++) {
      row[e] += vector[j] * zp;
      zp *= z;
    }
  }
}

void Scoredistmoments::skipfam() {
  powers.clear();
  if (store.size() == 0) return;
  store.pop();
  current = store.size() == 0 ? nullptr : store.record(store.size() - 1);
}

void Scoredistmoments::getresults(const double** post, const double** null, double** means, double** sds,
                                  double* minscores, double* maxscores) const {
  if (store.size() != families.size()) internalerror();
  for (size_t i = 0; i < store.size(); i++) {
    const double* f = store.record(i);
    post[i] = f + momentsat;
    null[i] = f + nullat;
    for (unsigned long r = 0; r < nnull; r++) {
      means[r][i] = f[r];
      sds[r][i] = f[nnull + r];
    }
    minscores[i] = f[2 * nnull];
    maxscores[i] = f[2 * nnull + 1];
  }
}

void Scoredistmoments::writeprob(const Map&) {}
void Scoredistmoments::readprob(Infile&) {}
void Scoredistmoments::writenull() {}
void Scoredistmoments::readnull(Infile&) {}
