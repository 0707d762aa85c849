#ifndef MORVANE_DISTRIBUTIONS_INHERDIST_H
#define MORVANE_DISTRIBUTIONS_INHERDIST_H

// Whole inheritance-vector distributions of every family at every point,
// kept for the quantitative-trait analyses, which combine them with
// per-vector trait likelihoods under changing variance components. They
// would not fit in memory: each vector goes at once to its own binary file
// (numiv doubles, native representation) in the INHERDISTFOLDER folder, named
// folder/family.pt.point, and is read back on demand.

#include <string>

#include "distributions/distribution.h"

class Inherdist : public Distribution {
 public:
  bool keepfiles;  // false: the destructor removes the files and the folder

  // The registered distribution of this point type, or a new one.
  static Inherdist* getinherdist(const string& pt);
  Inherdist(const string& pt, bool keepfiles);
  ~Inherdist() override;

  string describe() const override { return "inherdist"; }
  // Every family, also one without bits.
  bool usefamily(Family*) const override { return true; }
  void reset(unsigned long n) override { npoints = n; }
  void nextfam(unsigned long, double*) override {}
  // Writes the current family's vector at the point; failures stop the run.
  void set(double* vector, unsigned long point) override;
  void skipfam() override {}
  void writeprob(const Map&) override {}
  void readprob(Infile&) override {}
  void writenull() override {}
  void readnull(Infile&) override {}

  string getfilename(const string& family, unsigned long point) const;
  // The first n doubles of the family's file at the point into out.
  void getdist(const string& family, unsigned long n, unsigned long point, double* out) const;
};

#endif
