#ifndef MORVANE_DISTRIBUTIONS_PARAMDIST_H
#define MORVANE_DISTRIBUTIONS_PARAMDIST_H

// Likelihood ratios under a trait-locus model; families with fewer than
// two persons of known disease status carry no trait information and are
// not taken.

#include "distributions/linkagedist.h"

class Paramdist : public Linkagedist {
 public:
  // The distribution of this point type on the calculator of trait t (which
  // may be null: the trait comes later), registered or new.
  static Paramdist* getparamdist(const string& pt, Trait* t);

  Paramdist(Calcparametric* calc, const string& pt) : Linkagedist(calc, pt) {}

  bool usefamily(Family* family) const override;
  Calcparametric* getcalcparametric() const { return static_cast<Calcparametric*>(calc); }
  Trait* gettrait() const { return getcalcparametric()->gettrait(); }
  // Only while the calculator has no trait; otherwise an internal error.
  void settrait(Trait* t) { getcalcparametric()->settrait(t); }
};

#endif
