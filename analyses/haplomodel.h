#ifndef MORVANE_ANALYSES_HAPLOMODEL_H
#define MORVANE_ANALYSES_HAPLOMODEL_H

// The HAPLOTYPE line among the analyses: listed at start-up; its files are
// written family by family by its distribution, so it has no table.

#include <string>

#include "analyses/model.h"

class Haplodist;

class Haplomodel : public Model {
 public:
  Haplodist* haplo;
  // The four file names in the order of the HAPLOTYPE line; empty: default.
  Haplomodel(const string& haplo, const string& inher, const string& ihaplo, const string& founder);
  void totline(std::ostream&, unsigned long) override {}
  void famline(std::ostream&, unsigned long, unsigned long) override {}
  void totheader(std::ostream&) override {}
  void famheader(std::ostream&) override {}
  void output() override {}
  void print() const override;
};

#endif
