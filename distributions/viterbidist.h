#ifndef MORVANE_DISTRIBUTIONS_VITERBIDIST_H
#define MORVANE_DISTRIBUTIONS_VITERBIDIST_H

// Base of the distributions that need each family's most likely sequence of
// inheritance vectors along the markers (the haplotype output, the forced
// crossovers). The right pass hands over one marker vector per marker, from
// the last marker to the first; each hand-over is one step of the
// max-product recursion, with back-pointers in the traceback store of the
// distribution's Calcviterbi, and marker 0 traces the path back.
//
// The recursion respects the symmetries of the bit layout: the phase of
// every founder and the exchange of the spouses of a founder couple are
// relabellings, so a path never pays for them. Ties: within a pair step an
// entry keeps its own value; when the two phases of a founder or the two
// pairings of a couple tie, the relabelled side wins; the final maximum is
// the smallest vector. Each step runs on the kernels of pathsteps.h, which
// keep the pair steps' values and ties exactly.
//
// A family whose data are impossible under every vector (a step whose
// vector sums to 0) has no path: `haspath` is false after marker 0.

#include <cstdint>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "engine/calc/calcviterbi.h"

class Viterbidist : public Distribution {
 public:
  std::vector<uint32_t> path;  // inheritance vector per marker of the current family
  Calcviterbi* calc;           // forward vector and traceback store
  bool haspath;                // the path of the current family is valid

  explicit Viterbidist(const string& pt);

  // The path and the transition scratch; the traceback store is the memory
  // plan's own (half a vector per marker).
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long points) override;
  // Once per family with point 0: prepares the traceback store.
  void nextfam(unsigned long point, double* nullvector) override;
  // One step for marker (the marker's single-locus vector q, numiv
  // entries, not changed); at marker 0 also the traceback.
  void set(double* q, unsigned long marker) override;
  void skipfam() override {}

  // Recombination fractions of the interval from marker point to point + 1:
  // sex-averaged and -1, or male and female with SEXSPECIFIC.
  virtual void gettheta(unsigned long point, double& theta, double& thetaf) const;

  // The smallest number of crossovers that explains the change from vector
  // from to vector to, under the founder and founder-couple symmetries.
  unsigned long countrecombs(Family* family, uint32_t from, uint32_t to) const;
  // Meioses of a founder couple without crossover (less the fixed ones)
  // when the couple keeps (keep) or exchanges (swap) its spouses; returns
  // max(keep, swap - 1).
  unsigned long countfcrecombs(Foundercouple* fc, uint32_t from, uint32_t to, unsigned long& keep,
                               unsigned long& swap) const;
  // Bits of mask where from and to agree (same) and differ (changed).
  void countfounderrecombs(uint32_t mask, uint32_t from, uint32_t to, unsigned long& same,
                           unsigned long& changed) const;

  // The max-product recursion of one interval on delta (numiv values) with
  // back-pointers psi, for family, with male (or sex-averaged) ratio r and
  // female ratio rf = thetaf / (1 - thetaf).
  void transition(Family* family, double* delta, uint32_t* psi, double r, double rf);
  // The same by the plain pair steps, one sweep per bit: the form the
  // kernels of transition must match value for value and tie for tie.
  void plaintransition(Family* family, double* delta, uint32_t* psi, double r, double rf);

 protected:
  // The step of set(); returns the sum that normalised the vector (0 at the
  // last marker).
  double step(double* q, unsigned long marker);

 private:
  Family* prepared;  // family the traceback store was last prepared for
  bool started;      // the current family's last marker has been stepped
  std::vector<double> workdelta;
  std::vector<uint32_t> workpsi;
  // Stay levels of one sweep: bits in order with their ratios.
  std::vector<uint32_t> levelbits;
  std::vector<double> levelratios;
  void nonfounderlevels(Family* family, double r, double rf);
  void prepare(Family* family);
  void plaincouple(Foundercouple* fc, uint32_t numiv, double* delta, uint32_t* psi, double r);
  void plainfounder(Person* f, uint32_t numiv, double* delta, uint32_t* psi, double s);
  void traceback(Family* family, const double* delta);
};

#endif
