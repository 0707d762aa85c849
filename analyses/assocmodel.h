#ifndef MORVANE_ANALYSES_ASSOCMODEL_H
#define MORVANE_ANALYSES_ASSOCMODEL_H

// Allele association tests. For every marker and allele, per family the
// observed weighted count T of the allele is compared with its null
// expectation E[T]; the differences are summed over the families and
// divided by the square root of the summed null variances, once per
// correction (none, family relationships, linkage). Beside them Fisher's
// exact test of the case and control allele counts, and the corrected
// statistics rescaled by z_F / z_raw.
//
// Defined values where a quotient has no meaning, printed as "NA": a
// statistic whose summed variance is 0 (every family left out at that
// allele), z_F when its tail probability is 1, and a rescaled statistic
// whose z_raw is 0 or whose factors are not all defined. A family whose
// null variance at an allele is not above 1e-10 times |E[T]| is left out
// there and shows 0 in the per-family table.

#include <string>
#include <vector>

#include "analyses/model.h"

class Assocdist;
class Calcassoc;
class Family;
class Person;

class Assocmodel : public Model {
 public:
  Calcassoc* calc = nullptr;  // the analysis's own; registered, never freed here
  Assocdist* famdist = nullptr;  // correction "family"
  Assocdist* lnkdist = nullptr;  // correction "linkage"
  // [marker][allele] totals and [family][marker][allele] family terms;
  // only while output() runs.
  std::vector<std::vector<double>> zraw, zfam, zlnk;
  std::vector<std::vector<std::vector<double>>> famzraw, famzfam, famzlnk;

  // Fixed weights (waff, wunaff), or fraction weights when both are 0.
  Assocmodel(const string& pt, double waff, double wunaff, bool ownfreq, const string& name,
             const string& famname);
  // Weights from the association weight file.
  Assocmodel(const string& pt, const string& weightfile, bool ownfreq, const string& name,
             const string& famname);

  void lines(std::ostream& os, unsigned long famindex, bool fam) override;
  // Rows are marker alleles: the position forms are an internal error.
  void totline(std::ostream& os, unsigned long pos) override;
  void famline(std::ostream& os, unsigned long famindex, unsigned long pos) override;
  void totheader(std::ostream& os) override;
  void famheader(std::ostream& os) override;
  void output() override;
  void print() const override;

  void totline(std::ostream& os, unsigned long m, unsigned long k);
  void famline(std::ostream& os, unsigned long famindex, unsigned long m, unsigned long k);

  // Weighted count of allele index k at marker m in family i.
  double calcT(Family* family, unsigned long m, unsigned long k);
  // The totals and family terms of one distribution's moments.
  void getresults(Assocdist* dist, std::vector<std::vector<double>>& total,
                  std::vector<std::vector<std::vector<double>>>& perfam);
  // The z_F of allele index k at marker m, NaN where it is not defined.
  double zfisher(unsigned long m, unsigned long k) const;

 private:
  void namefiles(bool ownfreq, const string& name, const string& famname);
  void takedistributions();
};

#endif
