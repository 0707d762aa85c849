/*
 * Turns each taken family's inheritance-vector distribution at every point into an information
 * content and averages it over families. Each family is weighted by its bit count.
 */
#include "distributions/entropy.h"

#include <cmath>

#include "pedigree/warning.h"

Entropy* Entropy::getentropy(const string& pt) {
  if (Entropy* e = dynamic_cast<Entropy*>(finddistribution("entropy", pt))) return e;
  return new Entropy(pt);
}

Entropy::Entropy(const string& pt) : Distribution(pt) {}

void Entropy::reset(unsigned long n) {
  fams.clear();
  npoints = n;
}

void Entropy::nextfam(unsigned long point, double*) {
  // With a non-constant null this runs at every point, but only point 0 adds the family's record.
  // The record is zero-filled, so points never set read 0.
  if (point != 0) return;
  fams.push_back(std::make_unique<Familydata>(Familydata{this, std::vector<double>(npoints, 0.0)}));
}

void Entropy::set(double* vector, unsigned long point) {
  if (fams.empty() || families.empty()) internalerror();
  Familydata& f = *fams.back();
  if (point >= f.values.size()) internalerror();
  const Family* family = families.back();
  const uint64_t numiv = family->numiv;
  double s = 0.0;
  // Entries zero or below zero by rounding carry no probability: they add
  // nothing (a log of them would be -inf or NaN).
  for (uint64_t j = 0; j < numiv; j++)
    if (vector[j] > 0.0) s += vector[j] * std::log(vector[j]);
  // s is minus the entropy in nats, and dividing by bits and ln 2 gives -H/bits; bits is nonzero
  // because usefamily takes no family without bits. With bits 2 and four vectors at 0.25: s =
  // -1.386, divided by 2 and by 0.693 gives -1, so the value is 0.
  f.values[point] = 1.0 + s / family->bits / std::log(2.0);
}

void Entropy::skipfam() {
  if (!fams.empty()) fams.pop_back();
}

double Entropy::info(unsigned long point) const {
  if (fams.size() != families.size()) internalerror();
  double weighted = 0.0, bits = 0.0;
  for (size_t i = 0; i < fams.size(); i++) {
    if (point >= fams[i]->values.size()) internalerror();
    weighted += families[i]->bits * fams[i]->values[point];
    bits += families[i]->bits;
  }
  return bits > 0.0 ? weighted / bits : 0.0;
}

double Entropy::faminfo(unsigned long fam, unsigned long point) const {
  if (fam >= fams.size() || point >= fams[fam]->values.size()) internalerror();
  return fams[fam]->values[point];
}
