#ifndef MORVANE_ANALYSES_HAPLOMODEL_H
#define MORVANE_ANALYSES_HAPLOMODEL_H

// The HAPLOTYPE line among the analyses: listed at start-up; its files are
// written family by family by its distribution, so it has no table.

#include <string>

#include "analyses/model.h"

class Haplodist;

class Haplomodel : public Filemodel {
 public:
  Haplodist* haplo;
  // The four file names in the order of the HAPLOTYPE line; empty: default.
  Haplomodel(const string& haplo, const string& inher, const string& ihaplo, const string& founder);
  void output() override {}
  void print() const override;
};

#endif
