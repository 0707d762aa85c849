#ifndef MORVANE_DISTRIBUTIONS_FORCEDDIST_H
#define MORVANE_DISTRIBUTIONS_FORCEDDIST_H

// Forced crossovers (FORCEDXOVERS): per family and marker interval, the
// crossovers that the genotypes force. The right pass hands over each
// marker's vector reduced to 1 where the data are possible and 0 elsewhere;
// the most likely path at a fixed fraction of 0.1 is then one with the
// fewest crossovers, counted interval by interval under the founder and
// couple symmetries. Per family one line per interval goes to the family
// file ("f" + the overall file's name); the overall file ("forced.out")
// gets the totals over the families of the chromosome. Every family is
// counted, also one without bits or without an informative marker: no
// crossover is forced there, and its lines say so.

#include <string>
#include <vector>

#include "distributions/viterbidist.h"
#include "pedigree/files.h"

class Forceddist : public Viterbidist {
 public:
  Outfile overallfile;
  Outfile familyfile;
  std::vector<long> totals;  // per interval (entry i: markers i to i + 1), over the families

  // Options-file error "More than one FORCEDXOVERS lines." on a second call.
  static Forceddist* getforceddist(const string& overall, const string& family);
  Forceddist(const string& overall, const string& family);
  ~Forceddist() override;

  string describe() const override { return "forcedxovers"; }
  bool usefamily(Family*) const override { return true; }
  bool useuninformative() const override { return true; }
  void gettheta(unsigned long point, double& theta, double& thetaf) const override;
  void reset(unsigned long points) override;
  void set(double* q, unsigned long marker) override;
  virtual void print() const;

  // The current family's lines; adds its counts to the totals.
  void forcedrecombout();
  // The overall lines of the chromosome; closes both files.
  void overallforcedrecombout();

  // "Total:\t" + sum + "\t" + last marker, or an interval's line.
  string intervalline(unsigned long i, long count) const;
  string totalline(long sum) const;

 private:
  void closefiles();
};

#endif
