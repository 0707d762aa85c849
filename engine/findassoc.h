#ifndef MORVANE_ENGINE_FINDASSOC_H
#define MORVANE_ENGINE_FINDASSOC_H

// Null moments of a weighted allele count over a family's inheritance
// vectors. Under no association the founder alleles are drawn independently
// with frequency p_k of allele k, and every typed person of weight w adds w
// to each of the two founder alleles it carries in vector v; with W_g(v) the
// total weight on founder allele g, the count's variance given v is
// p_k(1 - p_k) * sum_g W_g(v)^2 and its third central moment
// p_k(1 - p_k)(1 - 2p_k) * sum_g W_g(v)^3. calcmoments adds both, summed
// over all vectors with given vector weights, in one depth-first walk.

#include <cstdint>
#include <vector>

#include "engine/findscore.h"

// Founder-allele record: the weight it carries now, its square and cube.
struct Calcassocnode {
  double sumw = 0.0;
  double sumw2 = 0.0;
  double sumw3 = 0.0;

  // Per allele of the marker being processed, set by the caller before
  // each walk: p(1 - p) and p(1 - p)(1 - 2p).
  static std::vector<double> pA2;
  static std::vector<double> pA3;
};

class Calcassocperson : public Pairwiseperson<Calcassocnode> {
 public:
  double weight = 0.0;  // the person's weight at the marker being processed

  // Running sums over every founder-allele record: sum W^2 and sum W^3.
  // The allele factors pA2 and pA3 are the same for every founder allele,
  // so the walk keeps these two numbers and multiplies by them once at the
  // end; ETM2[k] of a vector is pA2[k] * ETM2.
  static double ETM2;
  static double ETM3;

  // Appends a node for p to the chain at head (parents must come first).
  Calcassocperson(Person* p, Calcassocperson* head);

  // A chain over the persons from first on, parents before children, and
  // among the persons free to come next the one with the highest meiosis
  // bit first: the last persons, whose choices the walk varies fastest,
  // then own the lowest bits, so that the vector weights are read nearly in
  // memory order. The sums do not depend on the order. The caller owns it.
  static Calcassocperson* makechain(Person* first);

  // Zeroes the running sums before a walk.
  static void resetETM(unsigned long n);

  // On the head with iv = 0: adds, for every allele k < n, the sum over all
  // vectors v of pi(v) * pA2[k] * sum_g W_g(v)^2 to out2[k] and the same
  // with pA3 and cubes to out3[k]; pi(v) = ivweights[v], or 1 when
  // ivweights is null. Only persons typed at marker with a weight take part.
  // Records and running sums come back exactly as they were.
  void calcmoments(uint32_t iv, const double* ivweights, double* out2, double* out3, unsigned long n,
                   unsigned long marker);

  Calcassocperson* nextperson() const { return static_cast<Calcassocperson*>(next); }
};

#endif
