/*
 * Computes each family's likelihood ratio at every point. nextfam starts the family's record at
 * point 0 and fixes the null likelihood per point. set divides the calculator's scores, weighted
 * by the point's vector, by that null value. skipfam drops the record of an abandoned family.
 * reset clears all records, which getresult hands out by family index.
 */
#include "distributions/linkagedist.h"

#include "pedigree/warning.h"

Linkagedist::Linkagedist(Calclinkage* c, const string& p) : Distribution(p), calc(c) {}

// A linear scan; the first match wins.
Linkagedist* Linkagedist::find(const Calclinkage* calc, const string& pt) {
  for (Distribution* d : distributions)
    if (Linkagedist* l = dynamic_cast<Linkagedist*>(d))
      if (l->calc == calc && l->pt == pt) return l;
  return nullptr;
}

bool Linkagedist::usefamily(Family* family) const {
  return Distribution::usefamily(family) && calc->matching() && !calc->impossible;
}

// For 10 accepted families and 50 points: 10 records of 50 doubles each, plus the 50 doubles of
// nulllik.
double Linkagedist::memoryneed(const Chromosomesize& size) const {
  const double points = pointcount(pt, *size.map);
  // Whether a family's data are impossible is known only once it is scored:
  // every family of the run's kind counts.
  const double nfam = !calc->matching() ? 0 : size.once(this, "matching", [&] {
    double n = 0;
    for (Family* f = size.families; f; f = f->next) n += Distribution::usefamily(f);
    return n;
  });
  // nfam x points ratios, plus points null likelihoods.
  return nfam * (heapbytes(1, sizeof(Familydata)) + heapbytes(points, sizeof(double))) +
         heapbytes(points, sizeof(double));
}

void Linkagedist::reset(unsigned long n) {
  familydata.clear();
  npoints = n;
  nulllik.assign(n, -1.0);
}

void Linkagedist::nextfam(unsigned long point, double* nullvector) {
  const Family* f = curfamily();
  if (!f || point >= npoints) internalerror();
  const uint32_t numiv = f->numiv;
  const double* s = calc->scores;
  if (point == 0) {
    // Nothing of the previous family's null values may reach this one.
    nulllik.assign(npoints, -1.0);
    familydata.emplace_back(new Familydata{this, std::vector<double>(npoints, 1.0)});
  }
  // With nullconstant, each call puts the plain mean of the scores at every point and nullvector
  // goes unused; otherwise only this point's entry is set.
  if (nullconstant) {
    double total = 0.0;
    for (uint32_t v = 0; v < numiv; v++) total += s[v];
    nulllik.assign(npoints, total / numiv);
  } else {
    double total = 0.0;
    for (uint32_t v = 0; v < numiv; v++) total += s[v] * nullvector[v];
    nulllik[point] = total;
  }
}

void Linkagedist::set(double* vector, unsigned long point) {
  if (familydata.empty() || point >= npoints) internalerror();
  const Family* f = curfamily();
  const double null = nulllik[point];
  if (null < 0) internalerror();  // the driver gave no null value for the point
  if (null == 0)
    fatal("Family " + f->id + " has likelihood 0 under the null distribution of " + describe());
  const uint32_t numiv = f->numiv;
  const double* s = calc->scores;
  double total = 0.0;
  // Example: scores {2, 0}, vector {0.75, 0.25} and null 1 give a ratio of 1.5.
  for (uint32_t v = 0; v < numiv; v++) total += vector[v] * s[v];
  familydata.back()->lr[point] = total / null;
}

void Linkagedist::skipfam() {
  // Drops only the last record, so records stay parallel to the families taken.
  if (!familydata.empty()) familydata.pop_back();
}

std::vector<double*> Linkagedist::getresult() const {
  std::vector<double*> out;
  for (const auto& f : familydata) out.push_back(const_cast<double*>(f->lr.data()));
  return out;
}
