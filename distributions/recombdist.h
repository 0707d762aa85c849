#ifndef MORVANE_DISTRIBUTIONS_RECOMBDIST_H
#define MORVANE_DISTRIBUTIONS_RECOMBDIST_H

// Expected recombinations and crossovers of every family in every interval
// between adjacent markers, given all of the family's marker data. During
// the right pass the engine hands over, for each informative marker with an
// informative marker to its right, the transforms of the left and right
// vectors across that stretch; the expected number of recombining meioses
// is the average over pairs of vectors weighted by their posterior and the
// transition between them, founder phases and couple pairings summed out.
// Uninformative markers inside a stretch share its count by the map.
// After the chromosome, recombinations become expected crossovers (Haldane:
// a recombinant meiosis has D coth D crossovers on average, a
// nonrecombinant one D tanh D, D the distance in Morgans).
//
// Meiosis counts: nbits counts the meioses of the nonfounders (two each,
// one in X-linked data) less one per founder with a single child, whose
// meiosis carries no information; the crossover columns count those
// meioses. The one distribution of point type "rpt", description "recomb".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "distributions/distribution.h"

class Recombdist : public Distribution {
 public:
  struct Familydata {
    std::vector<double> rec;   // per marker interval: expected recombinations (male with
                               // SEXSPECIFIC); -1 where no data reached it
    std::vector<double> recf;  // female, with SEXSPECIFIC
    std::vector<double> xover, xoverf;  // expected crossovers, set by calcxovers
    unsigned long nbits = 0, nbitsmale = 0, nbitsfemale = 0;
    unsigned long nsingle = 0, nsinglemale = 0, nsinglefemale = 0;  // founders with one child
  };

  long lastmarker;  // informative marker of the previous set of the family, -1 none
  std::vector<std::unique_ptr<Familydata>> familydata;  // one per family taken, in order

  // The registered crossover distribution, or a new one.
  static Recombdist* getrecombdist();
  Recombdist();

  string describe() const override { return "recomb"; }
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long points) override;
  void nextfam(unsigned long point, double* nullvector) override;
  // Vectors come only through the seven-argument form below.
  void set(double* vector, unsigned long point) override;
  void skipfam() override;

  // The engine's outlet (Handover::recombset): every crossover distribution
  // that took the current family gets the interval. p: scratch of numiv
  // doubles; work, lqhat: transforms of the right vector at the next
  // informative marker and of the left vector at marker (both with their
  // data); theta: fraction to the next informative marker (male with
  // SEXSPECIFIC); thetaf: female fraction or -1. pt must be "rpt".
  static void set(double* p, double* work, double* lqhat, unsigned long marker, double theta, double thetaf,
                  const string& pt);
  virtual void setinterval(double* p, double* work, double* lqhat, unsigned long marker, double theta,
                           double thetaf);

  // Crossovers of every family from its recombinations.
  void calcxovers();
  // Expected crossovers in n counted meioses (s single-child founders
  // besides) over an interval of fraction theta (cm: its length, used when
  // theta is 0.5) with rec expected recombinations (rec < 0: no data).
  static double recombtoxovers(double theta, double cm, double rec, unsigned long n, unsigned long s);
  // Distance in Morgans of an interval of fraction theta and length cm.
  static double morgans(double theta, double cm);

  double xover(unsigned long family, unsigned long interval) const;
  double xover_female(unsigned long family, unsigned long interval) const;
  double xoversum(unsigned long interval) const;
  double xoversum_female(unsigned long interval) const;
  unsigned long nbits(unsigned long family) const;
  unsigned long nbits_male(unsigned long family) const;
  unsigned long nbits_female(unsigned long family) const;
  unsigned long bitsum_male() const;
  unsigned long bitsum_female() const;

 private:
  void addrecord(Family* family);
  // Pseudo-autosomal runs give this point type no nextfam: every family
  // taken since the last record gets its record here, as nextfam makes it
  // (no data: the map's expectation), so that a family without an interval
  // between informative markers keeps its place in the family order.
  void addrecords();
  // The right end of the stretch from marker whose merged fraction is
  // theta; -1 when none is.
  long rightend(unsigned long marker, double theta) const;
  const Familydata& record(unsigned long family) const;
};

#endif
