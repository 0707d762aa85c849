#ifndef MORVANE_ENGINE_FINDIBD_H
#define MORVANE_ENGINE_FINDIBD_H

// Pairwise IBD of one family: for every pair of selected persons, the
// probability that they share exactly one and exactly two founder alleles,
// with every inheritance vector equally likely (prior) or weighted by a
// distribution over the vectors (posterior).
//
// Pairs are ordered by the later person in person-list order and, for that
// person, by the earlier person from the head of the list: (2nd, 1st),
// (3rd, 1st), (3rd, 2nd), ... Every result array below uses this order.

#include <string>
#include <utility>
#include <vector>

#include "engine/pairibd.h"
#include "pedigree/family.h"

using std::string;

class FindIBD {
 public:
  IBDperson* first;  // one node per person, in person-list order; owned
  Family* family;
  string type;  // "all", "genotyped", "affected", "qtl" or "informative"
  // The tracked numbers of husband and wife of every founder couple in list
  // order; -1 for a spouse not tracked.
  std::vector<std::pair<unsigned long, unsigned long>> couples;

  // Any other type is an internal error (the options reader checks it).
  FindIBD(Family* fam, const string& type);
  ~FindIBD();
  FindIBD(const FindIBD&) = delete;
  FindIBD& operator=(const FindIBD&) = delete;

  // Every vector weighs 1. With both arrays given (countpairs() entries
  // each), p1[j] and p2[j] of every pair j.
  void findprior(double* p1, double* p2);
  // Every vector v weighs dist[v] (numiv entries). A distribution without
  // weight gives the prior.
  void findposterior(const double* dist, double* p1, double* p2);
  // After findprior: the prior of the pair (a, b) in either order; 0 and 0
  // when either is not selected. a = b, or a person not of this family, is
  // an internal error.
  void priorresult(Person* a, Person* b, double& p1, double& p2) const;
  unsigned long countpairs() const;
  // Persons tracked and selected of a family for a type, without building
  // the kernel (2 x tracked^2 doubles).
  static void count(Family* fam, const string& type, unsigned long& ntracked, unsigned long& nselected);
  // Ids of the later (first) and the earlier (second) person of every pair.
  void collectpairs(string* first, string* second) const;

 private:
  unsigned long nselected;
  // Walks with dist (or none), corrects the couples; the total weight.
  double walk(const double* dist);
  void collectresults(double* p1, double* p2, double divisor) const;
  IBDperson* nodeof(Person* p) const;
};

#endif
