#ifndef MORVANE_DISTRIBUTIONS_SCOREDIST_H
#define MORVANE_DISTRIBUTIONS_SCOREDIST_H

// Distributions of a family's allele-sharing (or QTL) score at every point:
// the score calculator gives one score per inheritance vector and founder-
// couple configuration (numiv * 2^a entries, entry v * numiv + j for vector
// j under configuration v); the distribution weights them with the family's
// posterior at each point and with its null distribution, every
// configuration equally. Full distributions keep every distinct value
// (Scoredistfull), moment distributions the standardised moments
// (Scoredistmoments).

#include <cstdint>

#include "distributions/distribution.h"
#include "engine/calc/calcscore.h"

class Scoredist : public Distribution {
 public:
  unsigned long degree;  // 0 for a full distribution, else the moments kept
  Calcscore* calc;       // the calculator whose scores are distributed

  // The registered distribution of this calculator (same sharing key) and
  // point type that fits the request, or a new one: degree 0 asks for the
  // full distribution, degree > 0 for at least that many moments (a shared
  // moment distribution is raised to the largest degree asked for).
  static Scoredist* getscoredist(const string& pt, Calcscore* calc, unsigned long degree);
  // Every moment distribution back to one moment, before the analyses ask
  // again for what a chromosome's tables need (Model::beforechromosome).
  static void resetdegrees();

  Scoredist(const string& pt, unsigned long degree);

  // The calculator's description.
  string describe() const override;
  // Families with at least two affected persons and one bit.
  bool usefamily(Family* family) const override;
  bool useuninformative() const override;
  // The calculator's exact sharing key.
  string sharekey() const override;

 protected:
  // Score entries of the current family: numiv * 2^a, with a its number of
  // asymmetric founder couples.
  static void scorelayout(Family* family, uint64_t& numiv, unsigned long& a);
};

#endif
