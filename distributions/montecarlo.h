#ifndef MORVANE_DISTRIBUTIONS_MONTECARLO_H
#define MORVANE_DISTRIBUTIONS_MONTECARLO_H

// Monte Carlo inheritance paths (MONTECARLO): for every family, nsamples
// paths drawn from their joint posterior given all marker data, each
// written as haplotypes with random phase and allele choices in the four
// haplotype formats. Forward filtering, backward sampling: the right pass
// hands over, informative marker by informative marker from right to left,
// the stored left-conditioned vector and then the marker's own vector. The
// rightmost draw follows the left-conditioned vector; every further draw
// weighs it with the transition to the sample's vector on the right, taken
// from the engine's own transition, so founder and couple symmetries are
// exactly those of the engine. Markers without information are filled in
// from the transitions alone, outwards and in between.

#include <string>
#include <vector>

#include "distributions/haplodist.h"

class Probability;

class Montecarlo : public Haplodist {
 public:
  unsigned long nsamples;
  std::vector<string> markerlist;  // names read from the marker-list file
  double* leftvector = nullptr;    // first of the two calls per marker
  bool secondcall = false;
  std::vector<bool> sampled;                // per marker: drawn for the current family
  std::vector<std::vector<uint32_t>> paths;  // per sample, per marker
  // The current family's engine, set by the per-family driver.
  static Probability* prob;

  // Empty names take the defaults "mhaplo.out", "minher.out",
  // "mihaplo.out", "mfounder.out". Options-file errors on a second line and
  // on an unreadable marker-list file.
  static Montecarlo* getmontecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo,
                                   const string& founder, const string& markers);
  Montecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo, const string& founder,
             const string& markers);

  string describe() const override { return "montecarlo"; }
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long points) override;
  // Stops on a family of more than 24 bits before anything is sized for it.
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double* vector, unsigned long position) override;
  void skipfam() override {}
  void print() const override;

  // The transition from vector v over fractions t and tf (female; 0
  // without SEXSPECIFIC) into column: column[x] = P(x | v), by the engine.
  void spread(uint32_t v, double t, double tf);
  // An index drawn with probability weight[i] / sum; rounding past the end
  // takes the last index of positive weight. Internal error without one.
  static uint32_t draw(const double* weight, uint32_t n);
  // Recombination fractions between markers a and b (Haldane): male (or
  // sex-averaged) in t, female in tf (0 without SEXSPECIFIC).
  void fraction(unsigned long a, unsigned long b, double& t, double& tf) const;
  void fillin();

 private:
  std::vector<double> column, other, weight, scratch;  // numiv each, per family
};

#endif
