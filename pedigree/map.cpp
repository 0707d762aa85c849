/*
 * Builds the genetic map of one chromosome in a fixed order: init() sizes the per-marker lists,
 * then addmarker() and addpopulationfreq() store normalised allele frequencies. adddist() then
 * turns each map's distances into recombination fractions and cumulative Haldane positions. After
 * map 0 or map 2 it calls createpos(), which calls allocate() and fills position, leftmarker and
 * between by MAXSTEPLENGTH, a step file, or a fixed number of steps. Options are read on every
 * path except start(), which falls back to unit 2 when none exist.
 */
#include "pedigree/map.h"

#include <cmath>
#include <istream>

#include "options/options.h"
#include "pedigree/basic.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/warning.h"

// fabs makes the sign irrelevant; for example 50 cM gives (1 - e^-1)/2 ≈ 0.316, and growing
// distances approach but never reach 0.5.
double haldane(double cm) { return (1 - std::exp(-2 * std::fabs(cm) / 100)) / 2; }

Map::Map() : npos(0), nmarkers(0), nmaps(1), unit(2) { start(); }

Map::~Map() { deallocate(); }

void Map::start() {
  // With vectors, emptying the lists and releasing the frequency arrays is
  // one and the same.
  deallocate();
  npos = 0;
  nmarkers = 0;
  origalleles.clear();
  // The run driver builds its map before it checks that the options exist.
  unit = options ? options->unit : 2;
}

void Map::deallocate() {
  freq.clear();
  leftmarker.clear();
  between.clear();
  markerstep.clear();
  for (int k = 0; k < 3; k++) {
    position[k].clear();
    markerpos[k].clear();
    theta[k].clear();
  }
  markername.clear();
  nalleles.clear();
}

void Map::reset() {
  deallocate();
  start();
}

void Map::init(unsigned long n) {
  nmarkers = n;
  // resize keeps existing entries, so calling init() again with a larger n zeroes only the new
  // markers.
  nalleles.resize(n, 0);
  for (int k = 0; k < 3; k++) {
    markerpos[k].resize(n, 0.0);
    theta[k].resize(n, 0.0);
  }
  markerstep.resize(n, false);
  markername.resize(n);
}

void Map::allocate(unsigned long n) {
  const double bytes = static_cast<double>(n) * POSITIONBYTES;
  if (options && options->maxmemory > 0 && bytes > static_cast<double>(options->maxmemory))
    refusememory(bytes, options->maxmemory, "MAXMEMORY", bytes, string("the ") + n + " analysis positions");
  for (int k = 0; k < 3; k++) position[k].resize(n, 0.0);
  between.resize(n, false);
  leftmarker.resize(n, 0);
}

void Map::addmarker(unsigned long m, unsigned long n, const double* f, const string& name) {
  if (m >= nmarkers) internalerror();
  nalleles[m] = n;
  markername[m] = name;
  addpopulationfreq(m, 0, n, f);
}

void Map::addpopulationfreq(unsigned long m, unsigned long s, unsigned long n, const double* f) {
  if (m >= nmarkers) internalerror();
  // Every set gets an entry per marker, also a set skipped by the caller.
  while (freq.size() <= s) freq.emplace_back(nmarkers);
  if (freq[s].size() < nmarkers) freq[s].resize(nmarkers);
  double sum = 0;
  for (unsigned long a = 0; a < n; a++) {
    // A negative frequency would enter every likelihood as a negative
    // probability.
    if (f[a] < 0 || std::isinf(f[a]))
      fatal("Illegal allele frequency " + string() + f[a] + " for allele " + (a + 1) + " at marker " +
            markername[m]);
    sum += f[a];
  }
  // Allows n == 0, which leaves an empty entry. It refuses a zero sum, and also a sum of finite
  // frequencies that overflows to infinity.
  if (!(n == 0 || (sum > 0 && std::isfinite(sum)))) fatal("No possible alleles at marker " + markername[m]);
  std::vector<double>& dst = freq[s][m];
  dst.assign(n, 0.0);
  // For example f = {1, 3} is stored as {0.25, 0.75}.
  for (unsigned long a = 0; a < n; a++) dst[a] = f[a] / sum;
}

void Map::adddist(const double* d, int k) {
  if (nmarkers == 0) fatal("The map has no markers");
  if (k < 0 || k > 2) internalerror();
  const unsigned long n = nmarkers;
  nmaps = options->sexspecific ? 3 : 1;
  // The unit is decided once, from the first map 0 or map 1 given. Distances {0.1, 0.3} are read
  // as fractions, while {0.1, 12} are read as cM. If map 2 comes first, unit stays 2 and its
  // distances go through haldane().
  if (unit == 2 && (k == 0 || k == 1)) {
    unit = 1;
    for (unsigned long i = 0; i + 1 < n; i++)
      if (d[i] > 0.5) unit = 0;
  }
  for (unsigned long i = 0; i + 1 < n; i++) {
    double t;
    if (unit == 1) {
      t = d[i];
      // 0.5 and above puts the next marker at an infinite distance.
      if (!(t >= 0 && t < 0.5))
        fatal("Recombination fraction " + string() + t + " between markers " + markername[i] + " and " +
              markername[i + 1] + " is outside [0, 0.5)");
    } else {
      t = haldane(d[i]);
      // haldane() is below 0.5 for every finite distance, so this refuses infinite and NaN
      // distances.
      if (!(t < 0.5))
        fatal("Illegal distance " + string() + d[i] + " cM between markers " + markername[i] + " and " +
              markername[i + 1]);
    }
    theta[k][i] = t;
  }
  markerpos[k][0] = 0;
  // Every marker starts as a requested position; readsteps() clears the ones the step file does
  // not name.
  for (unsigned long i = 0; i < n; i++) markerstep[i] = true;
  for (unsigned long i = 1; i < n; i++)
    markerpos[k][i] = markerpos[k][i - 1] + (std::log(1 - 2 * theta[k][i - 1]) * (-0.5)) * 100;
  if (k == 2) {
    for (unsigned long i = 0; i < n; i++) {
      // Map 0 becomes the midpoint of the male and female positions. Male map 1 must therefore
      // have been added before map 2.
      markerpos[0][i] = (markerpos[1][i] + markerpos[2][i]) * 0.5;
      theta[0][i] = 0;
    }
  } else if (k == 0) {
    for (unsigned long i = 0; i < n; i++) markerpos[1][i] = markerpos[2][i] = markerpos[0][i];
  }
  if (k != 1) createpos();
}

unsigned long Map::randomallele(unsigned long m) const {
  double u = runif();
  double c = 0;
  // This walks the cumulative frequencies. For {0.2, 0.5, 0.3} and u = 0.6, c reaches 0.7 at the
  // second allele, which is returned. The last allele is the fallback, so rounding in the sum
  // never yields 0.
  for (unsigned long i = 0; i + 1 < nalleles[m]; i++) {
    c += freq[0][m][i];
    if (c > u) return i + 1;
  }
  return nalleles[m];
}

// ---- analysis positions ---------------------------------------------------------

void Map::createpos() {
  if (nmarkers == 0) fatal("The map has no markers");
  if (options->maxsteplength > 0)
    maxsteplength();
  else if (!options->stepfile.name.empty())
    readstepfile(options->stepfile);
  else
    fixedstep();
}

void Map::markerposition(unsigned long p, unsigned long i) {
  // Only the first nmaps maps get positions.
  for (unsigned long m = 0; m < nmaps; m++) position[m][p] = markerpos[m][i];
  leftmarker[p] = static_cast<int>(i);
  between[p] = false;
}

// For markers at 0 and 10 with k = 4, positions 0, 2, 4, 6 and 8 are written, and only the first
// is not between. The right marker is written by the next interval or by lastmarker().
unsigned long Map::fillinterval(unsigned long p, unsigned long j, unsigned long k) {
  for (unsigned long m = 0; m < nmaps; m++) {
    double d = markerpos[m][j + 1] - markerpos[m][j];
    for (unsigned long t = 0; t <= k; t++)
      position[m][p + t] = markerpos[m][j] + (static_cast<double>(t) * d) / static_cast<double>(k + 1);
  }
  for (unsigned long t = 0; t <= k; t++) {
    leftmarker[p + t] = static_cast<int>(j);
    between[p + t] = t >= 1;
  }
  return p + k + 1;
}

void Map::lastmarker(unsigned long p) { markerposition(p, nmarkers - 1); }

void Map::maxsteplength() {
  const double L = options->maxsteplength;
  const unsigned long n = nmarkers;
  // Position indices are ints downstream; a count beyond them cannot be held.
  const double limit = 2147483647.0;
  // createpos() has already refused n == 0, so n - 1 does not wrap around.
  std::vector<unsigned long> k(n - 1);
  // Starts at n to count one position per marker. For example, markers at 0 and 10 with L = 3 give
  // q = 3.33 and k = 3, so 5 positions are made, spaced 2.5 apart, which is within L.
  double total = static_cast<double>(n);
  for (unsigned long j = 0; j + 1 < n; j++) {
    double q = (markerpos[0][j + 1] - markerpos[0][j]) / L;
    if (!(q < limit) || !(total + q < limit))
      fatal("MAXSTEPLENGTH " + string() + L + " gives too many analysis positions");
    k[j] = q > 0 ? static_cast<unsigned long>(q) : 0;
    total += static_cast<double>(k[j]);
  }
  npos = static_cast<unsigned long>(total);
  allocate(npos);
  unsigned long p = 0;
  for (unsigned long j = 0; j + 1 < n; j++) p = fillinterval(p, j, k[j]);
  lastmarker(p);
  if (p + 1 != npos) internalerror();
}

void Map::fixedstep() {
  const unsigned long s = options->steps;
  const unsigned long n = nmarkers;
  if (s == 0) internalerror();
  // For example n = 3 and s = 4 give 3 + 2 × 3 = 9 positions.
  npos = n + (n - 1) * (s - 1);
  allocate(npos);
  // Every interval gets exactly s - 1 inner positions, also one of length 0,
  // so that the count above holds.
  unsigned long p = 0;
  for (unsigned long j = 0; j + 1 < n; j++) p = fillinterval(p, j, s - 1);
  lastmarker(p);
  if (p + 1 != npos) internalerror();
}

void Map::readstepfile(Infile& f) {
  f.open();
  readsteps(f, f.name);
  f.close();
}

void Map::readsteps(std::istream& f, const string& name) {
  std::vector<double> steps;
  for (;;) {
    f >> std::ws;
    // Skipping whitespace first lets trailing blanks end the file cleanly instead of failing as a
    // number.
    if (f.eof()) break;
    double x;
    f >> x;
    if (f.fail()) fatal("Illegal number in stepfile " + name);
    if (!steps.empty() && !(x > steps.back())) fatal("Numbers in stepfile " + name + "not increasing");
    steps.push_back(x);
  }
  if (steps.empty()) fatal("Empty stepfile");
  const unsigned long n = nmarkers, N = steps.size();
  // N + n is only an upper bound, because a step that matches a marker shares that marker's slot;
  // npos takes the real count at the end.
  allocate(N + n);
  unsigned long i = 0, j = 0, p = 0;
  long left = -1;
  while (i < n || j < N) {
    // A step within 1e-4 cM of a marker is that marker's position, and the marker stays requested.
    if (i < n && j < N && std::fabs(markerpos[0][i] - steps[j]) < 1e-4) {
      markerposition(p, i);
      left = static_cast<long>(i);
      i++;
      j++;
    } else if (i < n && (j >= N || steps[j] >= markerpos[0][i])) {
      markerposition(p, i);
      markerstep[i] = false;
      left = static_cast<long>(i);
      i++;
    } else {
      // The passes need a marker at or to the left of every position.
      if (left < 0)
        fatal("Step " + string() + steps[j] + " in stepfile " + name + " lies before the first marker");
      const unsigned long l = static_cast<unsigned long>(left);
      position[0][p] = steps[j];
      // Sex-specific maps: the same fraction of the interval in every map;
      // beyond the last marker the same distance past it.
      for (unsigned long m = 1; m < nmaps; m++) {
        if (l + 1 < n) {
          double d0 = markerpos[0][l + 1] - markerpos[0][l];
          // Markers that coincide give d0 = 0, so the fraction falls back to 0 instead of dividing
          // by zero.
          double fraction = d0 > 0 ? (steps[j] - markerpos[0][l]) / d0 : 0;
          position[m][p] = markerpos[m][l] + fraction * (markerpos[m][l + 1] - markerpos[m][l]);
        } else {
          // Beyond the last marker, the step keeps the same offset past that marker in every map.
          position[m][p] = markerpos[m][l] + (steps[j] - markerpos[0][l]);
        }
      }
      leftmarker[p] = static_cast<int>(l);
      between[p] = true;
      j++;
    }
    p++;
  }
  npos = p;
}
