#ifndef MORVANE_ANALYSES_ASMPOLY_H
#define MORVANE_ANALYSES_ASMPOLY_H

// Linear ("lin", degree 1) and polynomial ("poly:" + d) allele-sharing
// models. With Z a family's standardised score and a = delta w (w its
// normalised weight), the family's likelihood ratio at a point is
//   N(a) / D(a),  N = 1 + sum_k a^k/k! E[Z^k | data],  D = 1 + sum_k a^k/k! E0[Z^k],
// k = 1..degree. For "lin" this is 1 + delta w E[Z | data], a likelihood only
// while 1 + delta w z >= 0 for every score z of every family, so its delta
// stays within those bounds; the polynomial model's search starts on [-5, 5]
// and may leave it. The LOD is the maximum over delta of the summed log
// ratios, in log10 units.
//
// A family whose score cannot vary (null standard deviation 0) has the ratio
// 1 at every delta and adds no information. Where the truncated series is
// not positive the likelihood is 0 (log -infinity), never NaN.

#include <cstdint>
#include <string>
#include <vector>

#include "analyses/asmmodel.h"

class Calcscore;

class ASMpoly : public ASMmodel {
 public:
  unsigned long degree;  // moments in the likelihood, at least 1
  // Moments kept per family: at least 2 when the family information reads
  // the posterior variance (a family table, also for "lin"), else degree;
  // 2 until beforechromosome.
  unsigned long nmoments;
  // Family f's moments in the distribution's records (at least nmoments
  // per row): point p's row postbase[f] + p * poststride, null row r's
  // nullbase[f] + r * nullstride.
  std::vector<const double*> postbase, nullbase;
  unsigned long poststride = 0, nullstride = 0;
  std::vector<double> minscore, maxscore;  // raw scores, per family

  // The distribution is the score moment distribution of score and pt with
  // at least nmoments moments. degree 0 is an internal error.
  ASMpoly(Calcscore* score, const string& pt, const string& type, unsigned long degree);
  ~ASMpoly() override;

  // Asks the distribution for nmoments moments.
  void beforechromosome() override;
  void initialize() override;
  double memoryneed(const Chromosomesize& size) const override;
  void cleanup() override;
  void run() override;
  void compute_fam_info() override;
  // The statistics read the moments themselves.
  bool familytablesoptional() const override { return true; }
  // weight x E[Z | data], as compute_fam_npl forms it.
  double familynpl(unsigned long f, unsigned long p) const override {
    return famnpl.empty() ? famweight[row(p)][f] * postmoments(f, p)[0] : famnpl[f][p];
  }
  void printfaminfo() const override;

  // famnpl = weight x E[Z | data].
  void compute_fam_npl();
  // Summed natural-log likelihood ratio of polycaller's families at point p.
  static double f_lin(double delta, unsigned long p);
  // Deltas that keep 1 + delta w z >= 0 for the smallest and largest
  // standardised score of every family (null row 0), within [-99.9, 99.9].
  void linearbounds(double& lower, double& upper) const;
  // dhat and lod at every reported point, famlod at dhat; with "lin" and a
  // DELTABOUNDS file, one line of bounds. A point whose likelihood is that
  // of a linear model maximised earlier this chromosome (the same weight
  // and moments of every family, the same bounds: the "all" and "pairs"
  // scores of affected sib pairs) takes that model's estimates.
  void morvanelinear();
  // Whether f_lin at point p is the same function for a, maximised earlier,
  // as for this model: every input gatherlinear reads is equal.
  bool samelikelihood(const ASMpoly& a, unsigned long p) const;
  void morvaneinfo();
  double RIp(unsigned long p) const;
  double RIf(unsigned long p) const;

  // Prepares f_lin's search at point p: with "lin", the distinct pairs of
  // weight and posterior mean of the families that contribute, and for each
  // such family in family order the index of its pair.
  void gatherlinear(unsigned long p);
  // The point gatherlinear prepared, or -1 as unsigned long; the distinct
  // weights and means, each family's pair, and f_lin's logarithm per pair.
  unsigned long linpoint = static_cast<unsigned long>(-1);
  std::vector<double> linweight, linmean;
  std::vector<uint32_t> linpair;
  mutable std::vector<double> linlog;
  std::vector<uint32_t> linslot;  // gatherlinear's table of distinct pairs
  // Once maximised this chromosome with one null row: the bounds, the raw
  // estimates, and what samelikelihood reads of this model, kept through
  // cleanup (the moments stay the distribution's until the next
  // chromosome). Cleared by beforechromosome.
  bool maximised = false;
  double maxlower = 0, maxupper = 0;
  std::vector<double> rawdhat, rawlod, sharedweight;
  std::vector<const double*> sharedpost, sharednull;
  std::vector<char> sharedconstant;
  unsigned long sharedstride = 0;
  // Per run of LINRUN families: how many pairs the runs up to it hold.
  static const size_t LINRUN = 16;
  std::vector<uint32_t> linmade;

  // Natural log of family f's likelihood ratio at point p for a = delta w.
  double famloglr(unsigned long f, unsigned long p, double a) const;
  // postmoments(f, p)[k-1] = E[Z^k | data of family f at point p].
  const double* postmoments(unsigned long f, unsigned long p) const { return postbase[f] + p * poststride; }
  // nullmoments(r, f)[k-1] = E0[Z^k] at null row r.
  const double* nullmoments(unsigned long r, unsigned long f) const { return nullbase[f] + r * nullstride; }
  // Whether family f's score cannot vary at null row r.
  bool constantscore(unsigned long r, unsigned long f) const { return nullsd[r][f] == 0; }
};

// The analysis whose likelihood f_lin evaluates; set before each maximisation.
extern ASMpoly* polycaller;

// 1 + sum over k = 1..degree of a^k/k! m[k-1].
double momentseries(double a, const double* m, unsigned long degree);

#endif
