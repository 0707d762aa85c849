#include "distributions/scoredistmoments.h"

#include <cmath>

#include "pedigree/warning.h"

Scoredistmoments::Familydata::Familydata(Scoredistmoments* o, unsigned long npoints, unsigned long nnull,
                                         unsigned long d)
    : owner(o),
      mean(nnull, 0.0),
      sd(nnull, 0.0),
      moments(npoints, std::vector<double>(d, 0.0)),
      nullmoments(nnull, std::vector<double>(d < 2 ? 2 : d, 0.0)),
      minscore(1e300),
      maxscore(-1e300),
      degree(d) {}

Scoredistmoments::Scoredistmoments(const string& pt, unsigned long d) : Scoredist(pt, d), numiv(0), nasym(0) {}

void Scoredistmoments::reset(unsigned long n) {
  fams.clear();
  npoints = n;
}

Scoredistmoments::Familydata& Scoredistmoments::current() {
  if (fams.empty() || families.empty()) internalerror();
  return *fams.back();
}

double Scoredistmoments::memoryneed(const Chromosomesize& size) const {
  const double points = pointcount(pt, *size.map);
  const double nnull = nullconstant ? 1 : points;
  const double d = static_cast<double>(degree), dnull = degree < 2 ? 2 : d;
  // Per family: null mean and sd per null row, moments per point and null row.
  const double family = heapbytes(1, sizeof(Familydata)) + 2 * heapbytes(nnull, sizeof(double)) +
                        heapbytes(points, sizeof(std::vector<double>)) + points * heapbytes(d, sizeof(double)) +
                        heapbytes(nnull, sizeof(std::vector<double>)) + nnull * heapbytes(dnull, sizeof(double));
  return static_cast<double>(countfamilies(size)) * family;
}

void Scoredistmoments::nextfam(unsigned long k, double* w) {
  if (k == 0) {
    fams.push_back(std::make_unique<Familydata>(this, npoints, nnulldist(), degree));
    Family* family = curfamily();
    if (!family) internalerror();
    scorelayout(family, numiv, nasym);
  }
  Familydata& f = current();
  if (k >= f.mean.size()) internalerror();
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
      if (s[i] < f.minscore) f.minscore = s[i];
      if (s[i] > f.maxscore) f.maxscore = s[i];
      if (s[i] != std::floor(s[i])) integral = false;
    }
  }
  // Every configuration repeats the null vector's weights, which sum to 1.
  const double total = w ? static_cast<double>(uint64_t(1) << nasym) : static_cast<double>(n);
  mean /= total;
  second /= total;
  const double variance = second - mean * mean;
  const double sd = variance < 1e-8 ? 0.0 : std::sqrt(variance);
  f.mean[k] = mean;
  f.sd[k] = sd;

  if (k == 0) {
    powers.clear();
    if (integral && sd != 0.0 && f.degree <= maxlocal && f.maxscore - f.minscore < maxpowerrows) {
      // Each score's powers of z, formed as the posterior sums form them.
      const uint64_t rows = static_cast<uint64_t>(f.maxscore - f.minscore) + 1;
      powers.resize(rows * f.degree);
      for (uint64_t r = 0; r < rows; r++) {
        const double z = (f.minscore + static_cast<double>(r) - mean) / sd;
        double zp = z;
        for (unsigned long e = 0; e < f.degree; e++) {
          powers[r * f.degree + e] = zp;
          zp *= z;
        }
      }
    }
  }

  std::vector<double>& nm = f.nullmoments[k];
  nm[0] = 0.0;
  // A score that cannot vary has z = 0 under the null: its second moment
  // is 0, as the posterior rows of such a family are.
  nm[1] = sd == 0.0 ? 0.0 : 1.0;
  const unsigned long d = f.degree;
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

// The linear models' two moments of the n values v against their integer
// scores s, the sums kept in registers; SCALE: each value is first
// multiplied by factor, in v too.
template <bool SCALE>
inline void twomoments(double* acc, double* v, double factor, const double* s, const double* pw, double lo,
                       uint64_t n) {
  double a0 = acc[0], a1 = acc[1];
  for (uint64_t j = 0; j < n; j++) {
    double x = v[j];
    if constexpr (SCALE) {
      x *= factor;
      v[j] = x;
    }
    const double* zp = pw + static_cast<uint64_t>(s[j] - lo) * 2;
    a0 += x * zp[0];
    a1 += x * zp[1];
  }
  acc[0] = a0;
  acc[1] = a1;
}

}  // namespace

void Scoredistmoments::set(double* vector, unsigned long p) {
  Familydata& f = current();
  if (p >= f.moments.size()) internalerror();
  const unsigned long b = nullconstant ? 0 : p;
  if (b >= f.sd.size()) internalerror();
  const double sd = f.sd[b];
  if (sd == 0.0) return;
  const double mean = f.mean[b];
  const double* s = calc->scores;
  const unsigned long d = f.degree;
  double* row = f.moments[p].data();
  const uint64_t blocks = uint64_t(1) << nasym;
  if (b == 0 && !powers.empty() && d <= maxlocal) {
    // Same terms in the same order as below, the powers looked up by the
    // integer score; the sums kept in registers.
    double acc[maxlocal];
    for (unsigned long e = 0; e < d; e++) acc[e] = row[e];
    const double* pw = powers.data();
    const double lo = f.minscore;
    for (uint64_t v = 0; v < blocks; v++) {
      const double* sv = s + v * numiv;
      if (d == 2) {
        twomoments<false>(acc, vector, 1, sv, pw, lo, numiv);
        continue;
      }
      for (uint64_t j = 0; j < numiv; j++) {
        const double* zp = pw + static_cast<uint64_t>(sv[j] - lo) * d;
        const double x = vector[j];
        for (unsigned long e = 0; e < d; e++) acc[e] += x * zp[e];
      }
    }
    for (unsigned long e = 0; e < d; e++) row[e] = acc[e];
  } else {
    accumulate(f, row, vector, s, mean, sd, blocks);
  }
  if (nasym > 0) {
    const double scale = 1.0 / static_cast<double>(blocks);
    for (unsigned long e = 0; e < d; e++) row[e] *= scale;
  }
}

void Scoredistmoments::setscaled(double* vector, double factor, uint64_t n, unsigned long p) {
  Familydata& f = current();
  if (p >= f.moments.size()) internalerror();
  const unsigned long b = nullconstant ? 0 : p;
  if (b >= f.sd.size()) internalerror();
  if (n != numiv || nasym != 0 || f.sd[b] == 0.0 || b != 0 || powers.empty() || f.degree != 2) {
    Distribution::setscaled(vector, factor, n, p);
    return;
  }
  // set's loop for two moments, each value scaled as it is read.
  twomoments<true>(f.moments[p].data(), vector, factor, calc->scores, powers.data(), f.minscore, n);
}

void Scoredistmoments::accumulate(const Familydata& f, double* row, const double* vector, const double* s,
                                  double mean, double sd, uint64_t blocks) {
  const unsigned long d = f.degree;
  for (uint64_t v = 0; v < blocks; v++) {
    const double* sv = s + v * numiv;
    for (uint64_t j = 0; j < numiv; j++) {
      const double z = (sv[j] - mean) / sd;
      double zp = z;
      for (unsigned long e = 0; e < d; e++) {
        row[e] += vector[j] * zp;
        zp *= z;
      }
    }
  }
}

void Scoredistmoments::skipfam() {
  powers.clear();
  if (!fams.empty()) fams.pop_back();
}

void Scoredistmoments::getresults(double*** moments, double*** nullmoments, double** means, double** sds,
                                  unsigned long d, double* minscores, double* maxscores) {
  if (fams.size() != families.size()) internalerror();
  for (size_t i = 0; i < fams.size(); i++) {
    const Familydata& f = *fams[i];
    if (d > f.degree) internalerror();
    for (size_t p = 0; p < f.moments.size(); p++)
      for (unsigned long e = 0; e < d; e++) moments[i][p][e] = f.moments[p][e];
    for (size_t r = 0; r < f.nullmoments.size(); r++) {
      for (unsigned long e = 0; e < d; e++) nullmoments[r][i][e] = f.nullmoments[r][e];
      means[r][i] = f.mean[r];
      sds[r][i] = f.sd[r];
    }
    minscores[i] = f.minscore;
    maxscores[i] = f.maxscore;
  }
}

void Scoredistmoments::writeprob(const Map&) {}
void Scoredistmoments::readprob(Infile&) {}
void Scoredistmoments::writenull() {}
void Scoredistmoments::readnull(Infile&) {}
