#ifndef MORVANE_DISTRIBUTIONS_MONTECARLO_H
#define MORVANE_DISTRIBUTIONS_MONTECARLO_H

// Monte Carlo inheritance paths (MONTECARLO): for every family, nsamples
// paths drawn from their joint posterior given all marker data, each
// written as haplotypes with random phase and allele choices in the four
// haplotype formats. Forward filtering, backward sampling: the right pass
// hands over, informative marker by informative marker from right to left,
// the stored left-conditioned vector and then the marker's own vector. The
// rightmost draw follows the left-conditioned vector; at every further
// marker all samples walk together through the change patterns, fewest
// changed meioses first, each accumulating the left-conditioned weight
// times the transition to its vector on the right until it reaches its
// threshold. Markers without information are filled in from the
// transitions alone, outwards and in between.
//
// Every random draw comes from runif in one fixed order, so a SEED repeats
// the samples: per family the thresholds of the rightmost marker, then per
// informative marker from right to left the thresholds for the next one,
// then the fill-in, then the haplotype draws sample by sample.

#include <string>
#include <vector>

#include "distributions/haplodist.h"
#include "pedigree/warning.h"

class Probability;
class Foundercouple;

class Montecarlo : public Haplodist {
 public:
  struct Sample {
    double threshold = 0;        // the draw scaled to the weight to reach at the current marker
    std::vector<uint32_t> path;  // inheritance vector per marker of the chromosome
    double weight = 0;           // weight accumulated at the current marker
    long next = -1;              // next sample still to be placed, -1 at the end
  };

  unsigned long nsamples;
  std::vector<string> markerlist;           // names read from the marker-list file
  std::vector<unsigned long> selectedmarkers;  // per chromosome, for the formats that select markers
  double* leftvector = nullptr;             // first of the two calls per marker
  bool secondcall = false;
  // Every change pattern of the current family's vector count, by number of
  // changed meioses, then by their bit positions.
  std::vector<uint32_t> changes;
  std::vector<bool> sampled;      // per marker: drawn for the current family
  uint32_t malemask = 0, femalemask = 0;  // SEXSPECIFIC: nonfounder meioses by the parent's sex; else all bits
  std::vector<Sample> samples;  // nsamples of them from reset on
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
  string memoryname() const override { return "the paths of MONTECARLO " + std::to_string(nsamples); }
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long points) override;
  // Stops on a family of more than 24 bits before anything is sized for it.
  void nextfam(unsigned long point, double* nullvector) override;
  void set(double* vector, unsigned long position) override;
  void skipfam() override {}
  void print() const override;
  void printresults(const std::vector<int**>& inheritance, std::vector<int**>& alleles,
                    std::vector<int**> founders) override;

  // The transition weight from w to x (x to w is the same) over an interval
  // of fractions theta and thetaf (female; SEXSPECIFIC), as the sampling
  // weighs it; the family's parts must be prepared (nextfam).
  double transition(uint32_t w, uint32_t x, double theta, double thetaf);

  // Of n candidates whose weights weight(c) are added in order: the first
  // of positive weight whose running sum reaches r, else (r beyond the sum
  // by rounding) the last of positive weight. Internal error without one.
  template <class Weight>
  static uint32_t pick(double r, uint32_t n, const Weight& weight) {
    double sum = 0;
    uint32_t last = n;
    for (uint32_t c = 0; c < n; c++) {
      const double w = weight(c);
      sum += w;
      if (w > 0) {
        last = c;
        if (r <= sum) return c;
      }
    }
    if (last == n) internalerror();
    return last;
  }

  void fillin();
  // Every sample's vector at target given its vector at the adjacent
  // marker known; tf = -1 without SEXSPECIFIC.
  void simulateend(unsigned long known, unsigned long target, double t, double tf);
  // Every sample's vector at target given its vectors at left (the marker
  // before target) and right (the next drawn marker).
  void simulateinbetween(unsigned long left, unsigned long target, unsigned long right, double t1, double t2,
                         double t1f, double t2f);

 private:
  // A founder couple's meioses: the spouses' blocks (wife above husband,
  // nw bits each) and the grandchild block, both contiguous. Its patterns
  // are indexed compactly: couple combination * 2^ng + grandchild
  // combination.
  struct Couple {
    uint32_t wife, husband, grand;
    unsigned nw, low, ng, glow;
    std::vector<double> P, P2;  // pattern tables of one interval (P2: the second of the fill-in)
    uint32_t index(uint32_t x) const { return (((x & (wife | husband)) >> low) << ng) | ((x & grand) >> glow); }
    uint32_t bits(uint32_t e) const { return ((e >> ng) << low) | ((e & ((uint32_t(1) << ng) - 1)) << glow); }
    // The exchange of the spouses: their blocks swapped, grandchild bits inverted.
    uint32_t exchange(uint32_t x) const {
      return (x & ~(wife | husband | grand)) | ((wife & x) >> nw) | ((husband & x) << nw) | (~x & grand);
    }
  };
  // A founder outside the couples (with or without bits).
  struct Single {
    uint32_t mask;
    unsigned n, low;
    bool female;
  };
  // t^k and (1 - t)^k of one fraction.
  struct Powers {
    double t = 0, p[34], q[34];
    void set(double theta);
    // A founder's n meioses change by a pattern of k changes, both phases.
    double tf(unsigned n, unsigned k) const { return p[k] * q[n + 1 - k] + p[n + 1 - k] * q[k]; }
    double bits(unsigned a, unsigned n) const { return p[a] * q[n - a]; }
  };
  std::vector<Couple> couples;
  std::vector<Single> singles;
  uint32_t changesbits = 255;  // the bit count `changes` was built for
  std::vector<unsigned long> order;  // scratch of the rightmost draw
  std::vector<double> outsideweight;  // of one block of change patterns

  void couplepattern(const Couple& c, const Powers& pw, std::vector<double>& P) const;
  // The couple's part of the transition from a to b.
  static double couplekernel(const Couple& c, const std::vector<double>& P, double t, uint32_t a, uint32_t b);
  // The transition weight of change pattern v outside the couples.
  double outside(uint32_t v, const Powers& pm, const Powers& pf) const;
  void drawrightmost(const double* q, const double* L, double U, unsigned long left);
  void drawgiven(const double* q, const double* L, double U, unsigned long left, unsigned long right);
  void buildchanges(uint32_t bits, uint32_t numiv);
  // The family's change list, couples, founders and masks.
  void prepare(Family* family);
  Family* prepared = nullptr;  // the family prepare was last called for
  uint32_t nonfounder = 0;  // the family's nonfounder meioses
};

#endif
