#ifndef MORVANE_DISTRIBUTIONS_FOUNDERHAPLODIST_H
#define MORVANE_DISTRIBUTIONS_FOUNDERHAPLODIST_H

// Founder-allele counts (FOUNDERCOUNT): for every family, how the alleles of
// its affected persons can descend from the founders' alleles. Every founder
// allele is followed down to the affected persons; every outcome of the
// meioses on those paths is enumerated and the pattern of carrier counts it
// gives is tallied. Markers play no part. The plain variant records the
// carrier counts of the distinct founder alleles present; the ordered
// variant one count per founder allele, named by founder. One block per
// group of founders joined through the paths, family after family, to one
// text file per chromosome. One object per variant; its
// describe() names the variant.

#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "pedigree/files.h"

class Founderhaplodist : public Distribution {
 public:
  Outfile outfile;
  bool ordered;

  // The registered distribution of that variant, or a new one writing to
  // name ("foundercount.out" or "orderedfoundercount.out" when empty).
  // Options-file errors when the file cannot be written; a second line of
  // the same variant naming another file draws a warning, as its name is
  // not used.
  static Founderhaplodist* getfounderhaplodist(const string& name) { return getvariant(name, false); }
  static Founderhaplodist* getorderedfounderhaplodist(const string& name) { return getvariant(name, true); }
  ~Founderhaplodist() override;

  string describe() const override { return ordered ? "Orderedfounderhaplodist" : "Founderhaplodist"; }
  bool usefamily(Family*) const override { return true; }
  bool useuninformative() const override { return true; }
  void reset(unsigned long) override {}
  // Writes the current family's block. Pseudoautosomal runs hand a family
  // over once per marker: the block is written at marker 0 only.
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double*, unsigned long) override {}
  void skipfam() override {}
  // The file of the chromosome, in its folder: empty when it has no family.
  void startchromosome() override;
  void endchromosome() override;
  virtual void print() const;

  // The family's block as it is written: every group of founders in turn.
  // sexlinked: X-linked data (a male carries one X, counted once).
  static string familyblock(Family* family, bool ordered, bool sexlinked);

 protected:
  Founderhaplodist(const string& name, bool ordered);
  static Founderhaplodist* getvariant(const string& name, bool ordered);
};

#endif
