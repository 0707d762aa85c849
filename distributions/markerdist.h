#ifndef MORVANE_DISTRIBUTIONS_MARKERDIST_H
#define MORVANE_DISTRIBUTIONS_MARKERDIST_H

// Likelihood ratios of the genotypes at one marker kept outside the map.

#include "distributions/linkagedist.h"
#include "engine/calc/calcmarker.h"

class Markerdist : public Linkagedist {
 public:
  // The distribution of this point type on the marker's calculator,
  // registered or new.
  static Markerdist* getmarkerdist(const string& pt, const string& marker, bool sexlinked);

  Markerdist(Calcmarker* calc, const string& pt) : Linkagedist(calc, pt) {}
};

#endif
