#ifndef MORVANE_ENGINE_CALC_CALCMARKER_H
#define MORVANE_ENGINE_CALC_CALCMARKER_H

// The likelihood of a family's genotypes at one marker kept outside the
// current map, for every inheritance vector: what the marker positioning
// analysis compares with the vectors of the mapped markers.

#include <string>

#include "engine/calc/calcparametric.h"

class Probability;

class Calcmarker : public Calclinkage {
 public:
  string markername;
  bool sexlinked;

  // The registered calculator of this marker and flag, or a new one.
  static Calcmarker* getcalcmarker(const string& marker, bool sexlinked);
  // "marker:" + name, then " X" when sex-linked.
  static string description(const string& marker, bool sexlinked);

  Calcmarker(const string& marker, bool sexlinked);

  string describe() const override { return description(markername, sexlinked); }
  bool getsexlinked() const override { return sexlinked; }
  const string& getmarkerid() const { return markername; }
  // Asks the run driver for the marker's frequencies and genotype index.
  void operator()(Family* family) override;
  // The buffer from the genotypes at index, with the engine of the family.
  // Inconsistent genotypes stop the run as at a mapped marker, or with
  // ALLOWINCONSISTENT are written to its file and make every vector equal.
  void fill(Probability& engine, Family* family, unsigned long index, const double* freq);
};

#endif
