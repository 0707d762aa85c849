#ifndef MORVANE_ANALYSES_PARMODEL_H
#define MORVANE_ANALYSES_PARMODEL_H

// Parametric LOD (and with het HLOD) under a trait-locus model, given on
// the MODEL line or, without numbers, the trait of the run's locus data.

#include <memory>

#include "analyses/linkagemodel.h"

class Calcparametric;
class Trait;

class Parmodel : public Linkagemodel {
 public:
  bool het;
  std::unique_ptr<Trait> owntrait;  // built from the MODEL numbers; null without them

  // The trait of the run's locus data; null until setdefaulttrait.
  static Trait* defaulttrait;

  // pen0 = -1: no trait of its own. malepen0 = -1: autosomal, one class
  // (pen0, pen1, pen2); else X-linked, class 0 female (pen0..2), class 1
  // male (malepen0, malepen1). Default total table "param." + pt.
  Parmodel(const string& pt, bool het, const string& file, const string& famfile, double freq, double pen0,
           double pen1, double pen2, double malepen0, double malepen1);

  bool heterogeneity() const override { return het; }
  void print() const override;
  Calcparametric* calculator() const;
  Trait* gettrait() const;

  // Stores t and gives it to every parametric calculator still without one.
  static void setdefaulttrait(Trait* t);
  static Trait* getdefaulttrait() { return defaulttrait; }
};

#endif
