#ifndef MORVANE_CONTROL_TRAIT_H
#define MORVANE_CONTROL_TRAIT_H

// A trait-locus model: the frequency of trait allele 1 and the penetrances
// per liability class and trait genotype. The locus data file of the first
// LINKAGE-style file pair creates the run's one `trait`; parametric analyses
// build further records of the same layout from their MODEL lines.

class Trait {
 public:
  double freq;            // frequency of trait allele 1; allele 2 has 1 - freq
  unsigned long nclasses; // penetrance rows: liability classes, doubled when sex-linked
  // nclasses rows x 3 columns (genotypes 1/1, 1/2, 2/2). Sex-linked: row
  // 2(c-1) holds the female penetrances of class c, row 2(c-1)+1 the male
  // ones (column 0 allele 1, column 1 allele 2, column 2 unused, zero).
  double** penetrance;
  bool sexlinked;

  // The penetrance matrix is allocated and zeroed; the creator fills it.
  // rows = 0 is an internal error.
  Trait(double freq, unsigned long rows, bool sexlinked);
  ~Trait();
  Trait(const Trait&) = delete;
  Trait& operator=(const Trait&) = delete;
};

// The trait locus of the first locus data file; null before it is read and
// with Vardun input. Never freed.
extern Trait* trait;

#endif
