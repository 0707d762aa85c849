#include "distributions/scoredistfull.h"

#include <algorithm>
#include <cstdio>

#include "pedigree/fmtout.h"
#include "pedigree/warning.h"

Scoredistfull::Familydata::~Familydata() {
  for (double* r : probs) delete[] r;
  for (double* r : nullprobs) delete[] r;
}

Scoredistfull::Scoredistfull(const string& pt, double c)
    : Scoredist(pt, 0), cutoff(c), maxindex(0), scores(nullptr), nasym(0), numiv(0) {
  if (cutoff > 0) {
    table.assign(static_cast<size_t>(cutoff), 0.0);
    // The first clearing covers the whole table.
    maxindex = table.size() - 1;
  }
}

void Scoredistfull::reset(unsigned long n) {
  fams.clear();
  distinctsum = 0;
  npoints = n;
}

Scoredistfull::Familydata& Scoredistfull::current() {
  if (fams.empty() || families.empty()) internalerror();
  return *fams.back();
}

void Scoredistfull::zerotables() {
  if (cutoff > 0)
    for (unsigned long k = 0; k <= maxindex; k++) table[k] = 0.0;
  for (auto& e : tree) e.second = 0.0;
}

// The family's distinct scores: the ordered map's keys, then the marked
// table indices; and for every score entry the position of its value.
void Scoredistfull::collectvalues(Familydata& f) {
  const uint64_t n = numiv << nasym;
  intscores.assign(n, 0);
  const unsigned long nd = markvalues(intscores.data());
  scores = calc->scores;
  f.ndistinct = nd;
  f.values.clear();
  f.values.reserve(nd);
  for (auto& e : tree) {
    // The map's weight slot keeps the key's position for the entry index.
    e.second = static_cast<double>(f.values.size());
    f.values.push_back(e.first);
  }
  if (cutoff > 0)
    for (unsigned long k = 0; k <= maxindex; k++)
      if (table[k] != 0.0) {
        table[k] = static_cast<double>(f.values.size());
        f.values.push_back(static_cast<double>(k));
      }
  valueindex.resize(n);
  for (uint64_t i = 0; i < n; i++) {
    const double s = scores[i];
    valueindex[i] = static_cast<uint32_t>(s >= cutoff ? tree.find(s)->second : table[intscores[i]]);
  }
  zerotables();
}

void Scoredistfull::accumulate(const double* vector, double* row, unsigned long nd) const {
  const uint32_t* idx = valueindex.data();
  const uint64_t blocks = uint64_t(1) << nasym;
  for (uint64_t v = 0; v < blocks; v++, idx += numiv)
    for (uint64_t j = 0; j < numiv; j++) row[idx[j]] += vector[j];
  if (nasym > 0) {
    const double scale = 1.0 / static_cast<double>(blocks);
    for (unsigned long k = 0; k < nd; k++) row[k] *= scale;
  }
}

double Scoredistfull::memoryneed(const Chromosomesize& size) const {
  const double points = pointcount(pt, *size.map);
  const double nnull = nullconstant ? 1 : points;
  // Every score entry of the largest family: its integer part and the index
  // of its value; the table of integer scores; the ordered map of the others.
  const double entries = calc && calc->numscores ? calc->numscores : size.maxnumiv;
  double bytes = heapbytes(entries, sizeof(unsigned long)) + heapbytes(entries, sizeof(uint32_t)) +
                 heapbytes(cutoff > 0 ? cutoff : 0, sizeof(double));
  double largest = 1;
  // Per family: values, posterior rows per point and null rows. Without a
  // count before the first family, a family not taken yet has at least one
  // distinct value.
  auto family = [&](double nd) {
    return heapbytes(1, sizeof(Familydata)) + heapbytes(nd, sizeof(double)) + heapbytes(points, sizeof(double*)) +
           points * heapbytes(nd, sizeof(double)) + heapbytes(nnull, sizeof(double*)) +
           nnull * heapbytes(nd, sizeof(double));
  };
  // family(nd) is family(0) and 8 bytes per value in each of its rows, whole
  // numbers all: the sum over the families is exact in any order.
  const double taken = static_cast<double>(fams.size());
  const double nfam = counted ? countedfamilies : std::max(taken, static_cast<double>(countfamilies(size)));
  bytes += nfam * family(0) + expecteddistinct(size) * (family(1) - family(0));
  if (counted) largest = std::max(largest, static_cast<double>(countedlargest));
  if (!fams.empty()) largest = std::max(largest, static_cast<double>(fams.back()->largestsofar));
  return bytes + largest * 64;
}

double Scoredistfull::expecteddistinct(const Chromosomesize& size) const {
  if (counted) return counteddistinct;
  const double taken = static_cast<double>(fams.size()), willtake = static_cast<double>(countfamilies(size));
  return distinctsum + std::max(0.0, willtake - taken);
}

void Scoredistfull::clearprecount() {
  counted = false;
  countedfamilies = counteddistinct = 0;
  countedlargest = 0;
}

void Scoredistfull::precount(Family* family) {
  if (!calc) internalerror();
  (*calc)(family);
  scorelayout(family, numiv, nasym);
  const unsigned long nd = markvalues(nullptr);
  zerotables();
  counted = true;
  countedfamilies++;
  counteddistinct += static_cast<double>(nd);
  countedlargest = std::max(countedlargest, nd);
}

// Also the count before the memory plan: one rule for both.
unsigned long Scoredistfull::markvalues(unsigned long* ints) {
  const uint64_t n = numiv << nasym;
  if (!calc || !calc->scores || calc->numscores < n) internalerror();
  const double* s = calc->scores;
  tree.clear();
  zerotables();
  maxindex = 0;
  for (uint64_t i = 0; i < n; i++) {
    if (s[i] >= cutoff) {
      tree.emplace(s[i], 0.0);
    } else if (cutoff > 0) {
      // A discrete calculator promises non-negative whole numbers.
      if (!(s[i] >= 0.0)) internalerror();
      const unsigned long k = static_cast<unsigned long>(s[i]);
      if (ints) ints[i] = k;
      table[k] = 1.0;
      if (k > maxindex) maxindex = k;
    }
  }
  unsigned long nd = tree.size();
  if (cutoff > 0)
    for (unsigned long k = 0; k <= maxindex; k++)
      if (table[k] != 0.0) nd++;
  if (nd == 0) fatal("No score possible!");
  return nd;
}

void Scoredistfull::nextfam(unsigned long point, double* nullvector) {
  if (point == 0) {
    intscores.clear();
    fams.push_back(std::make_unique<Familydata>(this, npoints));
    Family* family = curfamily();
    if (!family) internalerror();
    scorelayout(family, numiv, nasym);
    Familydata& f = current();
    collectvalues(f);
    distinctsum += static_cast<double>(f.ndistinct);
    f.largestsofar = std::max(f.ndistinct, fams.size() < 2 ? 0 : fams[fams.size() - 2]->largestsofar);
    f.nullprobs.assign(nnulldist(), nullptr);
    for (double*& r : f.nullprobs) r = new double[f.ndistinct]();
  }
  Familydata& f = current();
  if (point >= f.nullprobs.size()) internalerror();
  double* row = f.nullprobs[point];
  if (nullvector) {
    accumulate(nullvector, row, f.ndistinct);
  } else {
    // Every score entry weighs 1/n; n is a power of two, so the sums are exact.
    const uint64_t n = numiv << nasym;
    const double w = 1.0 / static_cast<double>(n);
    for (uint64_t i = 0; i < n; i++) row[valueindex[i]] += w;
  }
}

void Scoredistfull::set(double* vector, unsigned long point) {
  Familydata& f = current();
  if (point >= f.probs.size()) internalerror();
  delete[] f.probs[point];
  f.probs[point] = new double[f.ndistinct]();
  accumulate(vector, f.probs[point], f.ndistinct);
}

void Scoredistfull::skipfam() {
  if (fams.empty()) return;
  distinctsum -= static_cast<double>(fams.back()->ndistinct);
  fams.pop_back();
}

void Scoredistfull::getresults(unsigned long* ndistinct, double** values, double*** probs,
                               double*** nullprobs) {
  if (fams.size() != families.size()) internalerror();
  for (size_t i = 0; i < fams.size(); i++) {
    Familydata& f = *fams[i];
    ndistinct[i] = f.ndistinct;
    values[i] = f.values.data();
    probs[i] = f.probs.data();
    for (size_t r = 0; r < f.nullprobs.size(); r++) nullprobs[r][i] = f.nullprobs[r];
  }
}

namespace {

string scientific10(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10e", x);
  return text;
}

// Four decimals; a value that would print as a negative zero prints as 0.
string location4(double x) {
  if (x < 0 && x >= -FIVEP10[4]) x = 0.0;
  return Floattostring(x, 4);
}

}  // namespace

string Scoredistfull::problines(const Map& map) const {
  if (fams.empty() || families.empty()) return string();
  const Familydata& f = *fams.back();
  const string& id = families.back()->id;
  const bool positions = pt == "mpt";
  string text;
  for (unsigned long p = 0; p < npoints; p++) {
    // Only requested points: a position between markers or at a requested
    // marker; for marker points, the marker itself must be requested.
    if (positions) {
      const int left = map.leftmarker[p];
      if (!map.between[p] && (left < 0 || !map.markerstep[left])) continue;
    } else if (!map.markerstep[p]) {
      continue;
    }
    const double* row = f.probs[p];
    if (!row) internalerror();
    const string location = location4(positions ? map.position[0][p] : map.markerpos[0][p]);
    for (unsigned long j = 0; j < f.ndistinct; j++)
      text += id + "\t " + location + "\t" + scientific10(f.values[j]) + "\t" + scientific10(row[j]) + "\n";
  }
  return text;
}

string Scoredistfull::nulllines() const {
  if (fams.empty() || families.empty()) return string();
  const Familydata& f = *fams.back();
  const Family* family = families.back();
  string text;
  for (unsigned long j = 0; j < f.ndistinct; j++) {
    unsigned long count = static_cast<unsigned long>(f.nullprobs[0][j] * family->numiv);
    text += family->id + "\t" + std::to_string(count) + "\t" + scientific10(f.values[j]) + "\n";
  }
  return text;
}

namespace {

// Opens on the first call of a chromosome (truncating) and keeps the file open until it ends;
// a failed write stops the run rather than leave a short file behind.
void append(Outfile& file, const string& text) {
  if (!file.is_open()) file.open();
  file << text;
  file.flush();
  if (!file) fatal("Cannot write " + file.path());
}

}  // namespace

void Scoredistfull::writeprob(const Map& map) {
  if (fams.empty()) return;
  append(probout, problines(map));
}

void Scoredistfull::readprob(Infile&) {}

void Scoredistfull::writenull() {
  if (fams.empty() || !nullwriter) return;
  append(nullout, nulllines());
}

void Scoredistfull::readnull(Infile&) {}
