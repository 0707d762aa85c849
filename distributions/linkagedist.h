#ifndef MORVANE_DISTRIBUTIONS_LINKAGEDIST_H
#define MORVANE_DISTRIBUTIONS_LINKAGEDIST_H

// Per-family likelihood ratios of a likelihood calculator at every point:
// the calculator's per-vector likelihoods weighted by the family's
// inheritance-vector distribution there, divided by the same likelihoods
// weighted by the family's null distribution (the plain mean over the
// vectors when the null is the same at every point).
//
// A family is taken only in a run of the calculator's kind (X-linked or
// autosomal), and never when its data have likelihood 0 under the model
// (the calculator reported it). No file is read or written.

#include <memory>
#include <vector>

#include "distributions/distribution.h"
#include "engine/calc/calcparametric.h"

class Linkagedist : public Distribution {
 public:
  struct Familydata {
    Linkagedist* owner;
    std::vector<double> lr;  // per point
  };

  Calclinkage* calc;  // shared, not owned
  // The current family's null expectation of the likelihood per point;
  // -1 where the family has none yet.
  std::vector<double> nulllik;
  std::vector<std::unique_ptr<Familydata>> familydata;  // parallel to families

  Linkagedist(Calclinkage* calc, const string& pt);

  string describe() const override { return calc->describe(); }
  bool usefamily(Family* family) const override;
  bool useuninformative() const override { return false; }
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double* vector, unsigned long point) override;
  void skipfam() override;

  bool getsexlinked() const { return calc->getsexlinked(); }
  // The ratio arrays of the families, in family order; valid until reset.
  std::vector<double*> getresult() const;

 protected:
  // The first registered distribution on this calculator with this point
  // type, or null.
  static Linkagedist* find(const Calclinkage* calc, const string& pt);
};

#endif
