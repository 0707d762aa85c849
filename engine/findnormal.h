#ifndef MORVANE_ENGINE_FINDNORMAL_H
#define MORVANE_ENGINE_FINDNORMAL_H

// Multivariate normal log-likelihood of a family's quantitative trait values
// under a variance-component model: residual S on the diagonal, shared
// polygenic G times the kinship matrix, additive A times the proportion of
// alleles shared identical by descent at the trait locus and dominance D
// when both are shared. The trait values are used as they stand; the
// constant -(n/2) log 2 pi is left out. Natural logarithms.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pedigree/family.h"

// The distinct sharing patterns of a family's phenotyped persons: a tree
// whose level n holds, below each pattern of the first n persons, the
// distinct sharing of person n with them, and for every inheritance vector
// its leaf. Many vectors share one pattern (the parents' alleles can be
// exchanged, unphenotyped persons' meioses do not matter), and the
// covariance depends on the vector only through its pattern, so likelihoods
// under changing components need one evaluation per pattern, not per vector.
struct Sharingpatterns {
  unsigned long nq = 0;             // phenotyped persons
  std::vector<double> traitvalues;  // per phenotyped person, list order
  std::vector<double> kin;          // nq x nq kinship of the phenotyped
  std::vector<long> parent;         // per node; -1 for the root
  std::vector<unsigned long> depth;  // persons placed at the node
  std::vector<uint8_t> ibd;          // per node: sharing of its person with the earlier ones
  std::vector<unsigned long> ibdstart;
  std::vector<long> leafnode;        // node of each leaf
  std::vector<uint32_t> leafof;      // per inheritance vector: its leaf
  std::vector<double> count;         // per leaf: its vectors
  // The nodes in depth-first order (parents first, subtrees together), so
  // that a pass keeps the Cholesky rows of the current path in place.
  std::vector<long> order;
  std::vector<long> leafat;          // per node: its leaf, -1 for none
};

class FindNormalLoglik {
 public:
  // out[v] for every inheritance vector v of the family (numiv entries, the
  // caller's): the log-likelihood given the sharing of every phenotyped pair
  // in v. Returns false when the covariance is not positive definite for
  // some vector; those entries are -infinity. A family without trait values
  // gets 0 everywhere.
  bool calc(Family* fam, double* out, double S, double G, double A, double D);
  // The log-likelihood with each phenotyped pair's sharing given: p1[j],
  // p2[j] the probabilities of sharing one and two alleles, pairs numbered
  // (2nd, 1st), (3rd, 1st), (3rd, 2nd), ... over the phenotyped persons in
  // list order. -infinity when the covariance is not positive definite.
  double calc(Family* fam, const double* p1, const double* p2, double S, double G, double A, double D);

  // Prior probabilities of sharing one and two alleles IBD of every
  // phenotyped pair, in the pair order above: averaged over the inheritance
  // vectors and over both orientations of every founder couple.
  void priorsharing(Family* fam, std::vector<double>& p1, std::vector<double>& p2);
  // The same given the family's inheritance-vector distribution dist
  // (numiv doubles); a distribution of weight 0 gives the prior.
  void sharing(Family* fam, const double* dist, std::vector<double>& p1, std::vector<double>& p2);

  // The sharing patterns of the family (numiv vectors).
  void findpatterns(Family* fam, Sharingpatterns& sp);
  // ll[leaf] for every leaf of the patterns; false when a covariance is not
  // positive definite (its leaves -infinity).
  bool patternloglik(const Sharingpatterns& sp, double S, double G, double A, double D, std::vector<double>& ll);

  // Phenotyped persons of the family in list order, as the pairs count them.
  static std::vector<Person*> phenotyped(Family* fam);

 private:
  // One person of the enumeration: a founder, or a person with a trait value
  // or a phenotyped descendant.
  struct Relevant {
    unsigned long person;  // number in the family
    long father, mother;   // numbers, -1 for a founder
    uint32_t patbit, matbit;
    bool xmale;            // X-linked male: one allele, his mother's
    long phenotype;        // number among the phenotyped, -1 without a value
  };
  std::vector<Relevant> relevant;
  std::vector<int> patid, matid;      // founder-allele identities per person
  std::vector<double> traitvalues;    // per phenotyped person
  std::vector<double> kin;            // nq x nq kinship of the phenotyped
  std::vector<double> chol;           // nq x nq, lower triangle in use
  std::vector<double> resid;          // standardised residuals
  unsigned long nq = 0;
  double S = 0, G = 0, A = 0, D = 0;
  double* out = nullptr;
  bool definite = true;

  std::vector<unsigned long> phen;  // person numbers of the phenotyped
  double leaves = 0;                // weight of the vectors counted
  std::vector<double> marginal;     // dist summed over the free meioses

  void setup(Family* fam);
  // The relevant persons and founder identities; returns the free bits.
  uint32_t findrelevant(Family* fam);
  // Alleles persons i and j share IBD under the current identities.
  int sharing(unsigned long i, unsigned long j) const;
  Sharingpatterns* building = nullptr;
  std::vector<std::unordered_map<std::string, long>> children;  // per node while building
  void buildpatterns(unsigned long r, uint32_t index, long node);
  void countsharing(unsigned long r, uint32_t index, std::vector<double>& p1, std::vector<double>& p2);
  void enumerate(unsigned long r, uint32_t index, unsigned long n, double logdet, double ssq,
                 bool undefined);
  // Cholesky row n from the covariances cov[0..n-1] with the earlier
  // phenotyped; adds to logdet and ssq. False when the pivot is not positive.
  bool cholrow(unsigned long n, const double* cov, double& logdet, double& ssq);
};

#endif
