#ifndef MORVANE_ANALYSES_RECOMBMODEL_H
#define MORVANE_ANALYSES_RECOMBMODEL_H

// Crossover-rate tables (CROSSOVERRATE, CROSSOVERFILE): per interval
// between adjacent markers the map distance in cM, the crossover rate per
// 100 meioses, the expected crossovers and the meioses counted, over all
// families and optionally per family, each table ending with a total line.
// With SEXSPECIFIC the male and female maps and meioses side by side. In
// X-linked data only female meioses count.

#include <ostream>
#include <string>

#include "analyses/model.h"

class Recombdist;

class Recombmodel : public Model {
 public:
  double sumdist = 0, sumdistf = 0;    // cM of the rows written so far in this table
  double sumxover = 0, sumxoverf = 0;  // crossovers of those rows
  unsigned long totalbits = 0, malebits = 0, femalebits = 0;  // meioses over all families
  Recombdist* recomb;

  // Default total file "xover.dat"; the family file defaults to "f" + it.
  Recombmodel(const string& file, const string& famfile);

  void output() override;
  void print() const override;
  void lines(std::ostream& os, unsigned long famindex, bool fam) override;
  void totline(std::ostream& os, unsigned long interval) override;
  void famline(std::ostream& os, unsigned long famindex, unsigned long interval) override;
  void totheader(std::ostream& os) override;
  void famheader(std::ostream& os) override;

  // Distance in cM of marker interval i on map m (0 sex-averaged, 1 male,
  // 2 female).
  double distance(unsigned long i, int m) const;

 private:
  void columns(std::ostream& os, unsigned long i, double x, double xf, unsigned long b, unsigned long bm,
               unsigned long bf);
};

#endif
