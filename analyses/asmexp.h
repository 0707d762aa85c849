#ifndef MORVANE_ANALYSES_ASMEXP_H
#define MORVANE_ANALYSES_ASMEXP_H

// Exponential allele-sharing model ("exp"). Each family's inheritance
// vectors are reweighted by exp(delta w z), z the vector's standardised
// score and w the family's normalised weight, so that at a point
//   LR_f(delta) = sum_k P(s_k | data) e^(delta w z_k) / sum_k P0(s_k) e^(delta w z_k)
// over the family's distinct scores s_k. The LOD is the maximum over delta
// of sum_f ln LR_f, in log10 units. Every sum of exponentials is taken in
// log space, so no delta makes a family's term overflow or vanish.
//
// Exact p-values (NPLEXACTP, LODEXACTP): the null distribution of
// Y = sum_f w_f z_f is convolved exactly; the NPL's p-value is P(Y >= NPL
// sqrt(nfam)); the LOD's comes through a table of 10001 deltas pairing the
// LOD the model reaches when Y equals the null mean tilted by delta with
// the p-value of that mean; a negative dhat makes the LOD negative for this
// look-up. A LOD at the limit the table approaches as delta grows (every
// family at its highest, or lowest, score) gets the null probability of
// that extreme sum or more: the product of the families' probabilities of
// their highest scores, or 1. The table reaches |delta| <= `deltacap`; a
// LOD beyond its end short of the limit gets the p-value of the end.
// NPLPFILE writes the null tails to "p" + the total table's name.

#include <string>
#include <vector>

#include "analyses/asmmodel.h"

class Calcscore;
class Convolver;

class ASMexp : public ASMmodel {
 public:
  static const unsigned long tablesize = 10001;
  static const unsigned long convolverbins = 50000;
  static constexpr double deltacap = 100;

  // LOD p-value table, only with LODEXACTP: per delta, the p-value, the
  // signed LOD and the score sum.
  std::vector<double> ptable, lodtable, scoretable;
  // Borrowed from the score distribution for one chromosome.
  std::vector<unsigned long> nscores;                  // per family
  std::vector<std::vector<const double*>> nullprob;    // [null row][family][score]
  std::vector<const double*> scorevalues;              // [family][score]
  // [family][point][score]; a point the distribution never got shows the
  // null probabilities (no information).
  std::vector<std::vector<const double*>> postprob;
  // [null row][family][score]: (value - null mean) / null sd, or 0.
  std::vector<std::vector<std::vector<double>>> zscore;

  // The distribution is the full score distribution of score and pt.
  ASMexp(Calcscore* score, const string& pt);
  ~ASMexp() override;

  double memoryneed(const Chromosomesize& size) const override;
  void initialize() override;
  void cleanup() override;
  void run() override;
  void compute_fam_info() override;
  void printfaminfo() const override;

  // zscore and famnpl = weight x E[z | data].
  void compute_wnpl();
  // Summed natural-log likelihood ratio of expcaller's families at point p.
  static double f_exp(double delta, unsigned long p);
  // ln LR_f(delta) of family f at point p, or -1000 when a probability sum
  // is not positive.
  double famloglr(unsigned long f, unsigned long p, double delta) const;
  void morvaneexponential();
  void morvaneexpinfo();
  double RIp(unsigned long p) const;
  double RIf(unsigned long p) const;

  // Exact p-values of every reported point.
  void exactp();
  // The table row of delta: returns the score sum, sets the signed LOD.
  double f_delta(double delta, double& lod, double& scoresum) const;
  void calclodps(const Convolver& c, double lower, double upper);
  double calclodpvalue(double lod) const;

 private:
  std::vector<std::vector<double>> weightedscores;  // [family][score], during exactp
};

// The analysis whose likelihood f_exp evaluates; set by initialize.
extern ASMexp* expcaller;

#endif
