#ifndef MORVANE_DISTRIBUTIONS_ENTROPY_H
#define MORVANE_DISTRIBUTIONS_ENTROPY_H

// Information content of a family's marker data at every point:
// 1 - H / bits, with H the entropy in bits of the family's inheritance-
// vector distribution there; 1 when the vector is known, 0 when nothing is.
// Families without informative markers stay in and score 0.

#include <memory>
#include <vector>

#include "distributions/distribution.h"

class Entropy : public Distribution {
 public:
  struct Familydata {
    Entropy* owner;
    std::vector<double> values;  // information content per point
  };

  std::vector<std::unique_ptr<Familydata>> fams;  // parallel to families

  // The registered information content of this point type, or a new one.
  static Entropy* getentropy(const string& pt);

  explicit Entropy(const string& pt);

  string describe() const override { return "entropy"; }
  // Average over the families at a point, each weighted by its bit count;
  // 0 when no family was taken.
  double info(unsigned long point) const;
  // Family fam's value at the point.
  double faminfo(unsigned long fam, unsigned long point) const;

  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  double memoryneed(const Chromosomesize& size) const override;
  void set(double* vector, unsigned long point) override;
  void skipfam() override;
};

#endif
