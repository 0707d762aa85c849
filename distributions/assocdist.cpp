/*
 * Keeps, for each family taken, the first three raw moments of the weighted allele counts expected
 * at every marker. The calculator's assign gives each person's weight; without correction the
 * alleles count as independent, otherwise the person chain's calcmoments supplies variance and
 * third moment, under linkage weighted by the inheritance distribution. reset starts a chromosome,
 * nextfam adds a record and a person chain, set fills the record at one marker, and skipfam drops
 * the last record again.
 */
#include "distributions/assocdist.h"

#include "engine/calc/calcassoc.h"
#include "engine/findassoc.h"
#include "pedigree/warning.h"

Assocdist::Familydata::Familydata(const Map& map) : nmarkers(map.nmarkers) {
  for (unsigned long m = 0; m < nmarkers; m++) {
    ET.emplace_back(map.nalleles[m], 0.0);
    ET2.emplace_back(map.nalleles[m], 0.0);
    ET3.emplace_back(map.nalleles[m], 0.0);
  }
}

// An existing distribution of the same correction, point type and calculator description is reused
// rather than made anew.
Assocdist* Assocdist::getassocdist(const string& pt, CorrectionType type, Calcassoc* c) {
  const string d = "assoc" + correctiontypetostring(type);
  for (Distribution* x : distributions) {
    Assocdist* a = dynamic_cast<Assocdist*>(x);
    if (a && a->describe() == d && a->pt == pt && a->calc->describe() == c->describe()) return a;
  }
  return new Assocdist(pt, type, c);
}

string Assocdist::correctiontypetostring(CorrectionType type) {
  switch (type) {
    case none: return "";
    case family: return "family";
    case linkage: return "linkage";
  }
  internalerror();
}

Assocdist::Assocdist(const string& p, CorrectionType type, Calcassoc* c) : Distribution(p), correction(type), calc(c) {
  // Called for its check alone: a type outside the three cases is an internal error here.
  correctiontypetostring(type);
}

Assocdist::~Assocdist() {}

string Assocdist::describe() const { return "assoc" + correctiontypetostring(correction); }

bool Assocdist::usefamily(Family* f) const {
  for (Person* p = f->first; p; p = p->next)
    if (p->origdstat != dsunknown) return true;
  return false;
}

double Assocdist::memoryneed(const Chromosomesize& size) const {
  // Per family: 3 x alleles doubles of every marker.
  double perfamily = heapbytes(1, sizeof(Familydata)) + 3 * heapbytes(static_cast<double>(size.nmarkers), sizeof(std::vector<double>));
  // Markers beyond the map's allele list add only their vector headers.
  for (unsigned long m = 0; m < size.nmarkers && m < size.map->nalleles.size(); m++)
    perfamily += 3 * heapbytes(static_cast<double>(size.map->nalleles[m]), sizeof(double));
  return static_cast<double>(countfamilies(size)) * perfamily;
}

void Assocdist::reset(unsigned long n) {
  famdata.clear();
  persons.reset();
  npoints = n;
}

void Assocdist::nextfam(unsigned long point, double*) {
  // Only point 0 starts a record; the previous family's chain is released by reset.
  if (point != 0 || !map) internalerror();
  Family* f = curfamily();
  if (!f) internalerror();
  famdata.push_back(std::make_unique<Familydata>(*map));
  persons.reset(Calcassocperson::makechain(f->first));
}

const Assocdist::Familydata& Assocdist::record(unsigned long i) const {
  if (i >= famdata.size()) internalerror();
  return *famdata[i];
}

double Assocdist::calcET(unsigned long m, unsigned long k) const {
  Family* f = curfamily();
  if (!f || !map || m >= map->nmarkers || k >= map->nalleles[m]) internalerror();
  double s = 0.0;
  for (Person* p = f->first; p; p = p->next) s += 2.0 * calc->assign(p, m);
  return s * map->freq[0][m][k];
}

void Assocdist::set(double* ivdist, unsigned long point) {
  if (!map) internalerror();
  unsigned long m = point;
  if (pt == "mpt") {
    if (point >= map->npos) internalerror();
    // For mpt, points between markers are skipped and a point at a marker maps to its left marker.
    if (map->between[point]) return;
    m = static_cast<unsigned long>(map->leftmarker[point]);
  }
  if (m >= map->nmarkers) internalerror();
  Family* f = curfamily();
  if (!f || famdata.empty() || !persons) internalerror();
  Familydata& R = *famdata.back();
  const unsigned long n = map->nalleles[m];
  const std::vector<double>& q = map->freq[0][m];
  const double* fr = calc->getfreq(m);

  // Every person of the family has one node.
  double sumw = 0.0, sumw2 = 0.0, sumw3 = 0.0;
  unsigned long nodes = 0, npersons = 0;
  for (Calcassocperson* node = persons.get(); node; node = node->nextperson(), nodes++) {
    const double w = calc->assign(node->person, m);
    node->weight = w;
    sumw += w;
    sumw2 += w * w;
    sumw3 += w * w * w;
  }
  for (Person* p = f->first; p; p = p->next) npersons++;
  if (nodes != npersons) internalerror();

  std::vector<double>& ET = R.ET[m];
  std::vector<double>& ET2 = R.ET2[m];
  std::vector<double>& ET3 = R.ET3[m];
  std::vector<double> V(n, 0.0), M3(n, 0.0);
  if (correction == none) {
    // Two independent alleles per person.
    for (unsigned long k = 0; k < n; k++) {
      // Binomial moments of two alleles: variance 2p(1-p) and third central moment 2p(1-p)(1-2p),
      // each times the weights' power sum.
      V[k] = 2.0 * fr[k] * (1.0 - fr[k]) * sumw2;
      M3[k] = 2.0 * fr[k] * (1.0 - fr[k]) * (1.0 - 2.0 * fr[k]) * sumw3;
    }
  } else {
    Calcassocnode::pA2.assign(n, 0.0);
    Calcassocnode::pA3.assign(n, 0.0);
    for (unsigned long k = 0; k < n; k++) {
      Calcassocnode::pA2[k] = fr[k] * (1.0 - fr[k]);
      Calcassocnode::pA3[k] = fr[k] * (1.0 - fr[k] * (3.0 - 2.0 * fr[k]));
    }
    Calcassocperson::resetETM(n);
    // The family correction passes no inheritance distribution; linkage passes ivdist and is
    // divided below by that distribution's total.
    persons->calcmoments(0, correction == family ? nullptr : ivdist, V.data(), M3.data(), n, m);
    // Equal weights sum to numiv; a distribution is taken relative to its
    // total, which is 1 up to rounding.
    double total = static_cast<double>(f->numiv);
    if (correction == linkage) {
      total = 0.0;
      for (uint32_t v = 0; v < f->numiv; v++) total += ivdist[v];
    }
    if (total > 0.0)
      for (unsigned long k = 0; k < n; k++) {
        V[k] /= total;
        M3[k] /= total;
      }
  }
  // Raw moments under every correction.
  for (unsigned long k = 0; k < n; k++) {
    // E uses the map frequencies q, while V and M3 came from the calculator's frequencies fr.
    const double E = 2.0 * sumw * q[k];
    ET[k] = E;
    ET2[k] = V[k] + E * E;
    // Central to raw moments: E 2, V 1 and M3 0 give ET2 5 and ET3 0 + 6 + 8 = 14.
    ET3[k] = M3[k] + 3.0 * V[k] * E + E * E * E;
  }
}

void Assocdist::skipfam() {
  // Removes the last family's record, if any, undoing nextfam.
  if (!famdata.empty()) famdata.pop_back();
}
