#ifndef MORVANE_ANALYSES_IBDPAIRMODEL_H
#define MORVANE_ANALYSES_IBDPAIRMODEL_H

// Pairwise IBD tables of a PAIRWISEIBD line: for every family and every
// selected pair of relatives, p(IBD=0), p(IBD=1) and p(IBD=2) before any
// marker data (the prior table, in the total file) and at every reported
// row (the posterior table, in the family file). Both are always written,
// whatever FAMFILES says; pairs who cannot share an allele (spouses) are
// left out of both.

#include <ostream>
#include <string>

#include "analyses/model.h"

class IBDdist;

// One probability column: a blank and 11 characters, fixed with 8 decimals
// above 0.001 (and for 0), else scientific with 4 decimals, sign kept, so
// that a value below 0 shows.
string ibdcolumn(double v);
// p(IBD=0) = 1 - p1 - p2, with a rounding residue below 1e-13 in size as 0.
double ibdzero(double p1, double p2);

class IBDpairmodel : public Filemodel {
 public:
  // pt: "mpt", "spt" or "dpt" (the line checks it); empty file names take
  // "prior." + pt and "posterior." + pt. Options-file errors for files
  // that cannot be written.
  IBDpairmodel(const string& pt, const string& pairtype, const string& priorfile, const string& posteriorfile);

  void out(std::ostream& os, bool prior) override;
  void lines(std::ostream& os, unsigned long famindex, bool prior) override;
  void output() override;
  void print() const override;
  void header(std::ostream& os, bool prior);

 private:
  IBDdist* ibd() const;
};

#endif
