#ifndef MORVANE_ANALYSES_LINKAGEMODEL_H
#define MORVANE_ANALYSES_LINKAGEMODEL_H

// LOD and HLOD tables from per-family likelihood ratios. At every point the
// LOD is the sum over the families of log10 of their ratios; the HLOD is
// the maximum over the linked proportion a in [0, 1] of
//   sum_j log10(1 - a + a LR_j),
// never below 0 (a = 0 gives 0). The alpha column of the total table holds
// 1 - a at that maximum: the unlinked fraction.
//
// A ratio of 0 (the data exclude linkage at the point) counts as
// log10 of the smallest normal double, so that no infinity reaches a table.
// In a run of the other kind (X-linked or autosomal) than the model's the
// analysis writes nothing.

#include <vector>

#include "analyses/model.h"

class Linkagedist;

// The family ratio arrays and their count for f_lod; set by LOD.
extern std::vector<double*> LRp;
extern unsigned long gfam;

// Summed log10(1 - a + a LRp[j][i]) over the gfam families.
double f_lod(double a, unsigned long i);
// log10 of a likelihood ratio, with the floor above for 0.
double lrlog10(double lr);

class Linkagemodel : public Model {
 public:
  std::vector<double> lod, alpha, hlod;  // per point; alpha and hlod with heterogeneity

  explicit Linkagemodel(const string& pt) : Model(pt) {}

  Linkagedist* linkagedist() const;
  virtual bool getsexlinked() const;
  virtual bool heterogeneity() const { return false; }

  // One value per point: the LOD, or with het the HLOD (alpha is filled).
  std::vector<double> LOD(bool het);
  void output() override;
  void totheader(std::ostream& os) override;
  void totline(std::ostream& os, unsigned long pos) override;
  void famheader(std::ostream& os) override;
  void famline(std::ostream& os, unsigned long famindex, unsigned long pos) override;
};

#endif
