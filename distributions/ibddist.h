#ifndef MORVANE_DISTRIBUTIONS_IBDDIST_H
#define MORVANE_DISTRIBUTIONS_IBDDIST_H

// Pairwise IBD per family: for every pair of selected relatives, the
// probabilities of sharing exactly one and exactly two alleles identical by
// descent before any marker data (prior) and at every point. Takes every
// family, also those without bits or informative markers.
//
// Memory per family, kept to the next chromosome: 2 x points x pairs
// doubles of posterior sharing, plus the family's kernel (two arrays of
// persons doubles per selected person).

#include <memory>
#include <vector>

#include "distributions/distribution.h"
#include "engine/findibd.h"

class IBDdist : public Distribution {
 public:
  struct Familydata {
    IBDdist* owner;
    std::unique_ptr<FindIBD> finder;
    std::vector<string> first, second;  // later and earlier person of each pair
    std::vector<double> prior1, prior2;  // per pair
    std::vector<double> post1, post2;    // points x pairs, row by row
    unsigned long npairs = 0;
  };

  std::vector<std::unique_ptr<Familydata>> familydata;  // parallel to families
  string pairtype;  // "all", "genotyped", "affected", "qtl" or "informative"

  // The registered distribution of this point type and pair type, or a new
  // one.
  static IBDdist* getibddist(const string& pt, const string& pairtype);

  IBDdist(const string& pt, const string& pairtype);

  string describe() const override { return "IBD" + pairtype; }
  bool usefamily(Family*) const override { return true; }

  // Pairs of the current (last) family, or of the i-th.
  unsigned long countpairs() const;
  unsigned long countpairs(unsigned long i) const;
  // The i-th family's arrays, valid until the next reset; null without pairs.
  void getpairs(unsigned long i, string*& first, string*& second);
  void getprioribd(unsigned long i, double*& p1, double*& p2);
  void getposterioribd(unsigned long i, double*& p1, double*& p2, unsigned long point);

  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double* vector, unsigned long point) override;
  void skipfam() override;

 private:
  Familydata& record(unsigned long i) const;
};

#endif
