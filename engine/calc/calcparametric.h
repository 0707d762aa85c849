#ifndef MORVANE_ENGINE_CALC_CALCPARAMETRIC_H
#define MORVANE_ENGINE_CALC_CALCPARAMETRIC_H

// Calculators whose per-vector values are likelihoods: the likelihood of
// the family's disease phenotypes under a trait-locus model (here) and of
// the genotypes at one marker (calcmarker.h). Each uses the first numiv
// entries of its buffer. A calculator belongs to an X-linked run or to an
// autosomal one; in a run of the other kind it leaves its buffer alone and
// the distributions built on it ignore every family.

#include <string>

#include "control/trait.h"
#include "engine/calc/calc.h"

class Calclinkage : public Calc {
 public:
  // Every vector of the family just scored has likelihood 0: the family's
  // data are impossible under the model, and the distributions leave it out.
  bool impossible = false;

  explicit Calclinkage(const string& name) : Calc(name) {}
  virtual bool getsexlinked() const = 0;
  // The calculator belongs to the run's kind (X-linked or autosomal).
  bool matching() const;
};

class Calcparametric : public Calclinkage {
 public:
  Trait* trait = nullptr;  // not owned; null until given

  // The registered calculator with an equal trait (every class, exact
  // values), or a new one; t may be null (the trait comes later).
  static Calcparametric* getcalcparametric(Trait* t);
  // "par", or "par [X ]freq:f pen:a/b/c[/m0/m1]" with 4 decimals: f the
  // frequency of the disease allele (allele 2), the penetrances of class 0
  // and, when sex-linked, of the male class 1.
  static string description(const Trait* t);
  // The sharing key: the whole trait written exactly.
  static string exactkey(const Trait* t);

  explicit Calcparametric(Trait* t);

  // Once, while it has none; a second trait is an internal error.
  void settrait(Trait* t);
  Trait* gettrait() const { return trait; }
  bool getsexlinked() const override;
  // The base rule, and at least two vectors for a family with a couple
  // whose orientations differ: the second one takes each orientation's
  // values before they are added to the first.
  void calcnumscores(Family* families, unsigned long n) override;
  string describe() const override;
  string sharekey() const override;
  // The sum over the founder-couple orientations of the peeled likelihoods
  // (the first couple varying slowest). A couple counts as asymmetric when
  // its spouses differ in disease status or in liability class. Without a
  // trait the run stops.
  void operator()(Family* family) override;

 private:
  void peelconfigurations(Foundercouple* c, Family* family, double* out, bool& first);
};

#endif
