#ifndef MORVANE_ANALYSES_FOUNDERHAPLOMODEL_H
#define MORVANE_ANALYSES_FOUNDERHAPLOMODEL_H

// The FOUNDERCOUNT line among the analyses: listed at start-up; its
// distribution writes the founder-allele counts family by family, so the
// analysis itself writes no table.

#include <string>

#include "analyses/model.h"

class Founderhaplodist;

class Founderhaplomodel : public Filemodel {
 public:
  bool ordered;
  Founderhaplodist* counts;
  // file: the count file; empty: the variant's default name.
  Founderhaplomodel(bool ordered, const string& file);
  void output() override {}
  void print() const override;
};

#endif
