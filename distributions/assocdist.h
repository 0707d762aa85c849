#ifndef MORVANE_DISTRIBUTIONS_ASSOCDIST_H
#define MORVANE_DISTRIBUTIONS_ASSOCDIST_H

// Null moments of the association analyses: per family, marker and allele,
// E[T], E[T^2] and E[T^3] of the weighted allele count T = sum over typed
// persons of weight times copies of the allele. Three corrections:
//   0 none: the persons are unrelated, each with two independent alleles;
//   1 "family": averaged over all inheritance vectors with equal weight;
//   2 "linkage": weighted by the family's distribution at the marker.
// E uses the input frequencies (set 0); the variances use the calculator's.
// Point indices are markers for "spt", "dpt", "hpt" and "fpt"; for "mpt"
// a position at a marker stands for the marker and the others are ignored.
// Writes no files. Keeps 3 * (sum of the allele counts) doubles per family.

#include <memory>
#include <string>
#include <vector>

#include "distributions/distribution.h"

class Calcassoc;
class Calcassocperson;

class Assocdist : public Distribution {
 public:
  enum CorrectionType { none = 0, family = 1, linkage = 2 };

  struct Familydata {
    unsigned long nmarkers;
    // [marker][allele index], nalleles entries per marker; raw moments.
    std::vector<std::vector<double>> ET, ET2, ET3;
    explicit Familydata(const Map& map);
  };

  CorrectionType correction;
  Calcassoc* calc;                                // weights and frequencies; not owned
  std::unique_ptr<Calcassocperson> persons;       // node chain of the current family
  std::vector<std::unique_ptr<Familydata>> famdata;  // parallel to families

  // The registered distribution with this correction, point type and a
  // calculator of the same description, else a new one for calc.
  static Assocdist* getassocdist(const string& pt, CorrectionType type, Calcassoc* calc);
  // "", "family", "linkage"; anything else is an internal error.
  static string correctiontypetostring(CorrectionType type);

  Assocdist(const string& pt, CorrectionType type, Calcassoc* calc);
  ~Assocdist() override;

  // "assoc" + correctiontypetostring(correction)
  string describe() const override;
  // Families with at least one person of known affection status.
  bool usefamily(Family* family) const override;
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long npoints) override;
  // Only with a constant null (point 0); anything else is an internal error.
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double* ivdist, unsigned long point) override;
  void skipfam() override;

  const std::vector<std::vector<double>>& getET(unsigned long i) const { return record(i).ET; }
  const std::vector<std::vector<double>>& getET2(unsigned long i) const { return record(i).ET2; }
  const std::vector<std::vector<double>>& getET3(unsigned long i) const { return record(i).ET3; }
  // E[T] of allele index k at marker m for the current family (input
  // frequencies).
  double calcET(unsigned long m, unsigned long k) const;

 private:
  const Familydata& record(unsigned long i) const;
};

#endif
