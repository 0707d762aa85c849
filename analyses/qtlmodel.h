#ifndef MORVANE_ANALYSES_QTLMODEL_H
#define MORVANE_ANALYSES_QTLMODEL_H

// Quantitative-trait linkage analyses. At every row of its table (analysis
// position, or marker for "spt" and "dpt") the analysis maximises the
// likelihood of all families' trait values over the variance components of
// a normal model with a trait locus at that row, maximises it once per
// chromosome without the locus (the null model), and reports the
// difference as a LOD score with the estimated components, in total and
// per family. The components are proportions of a trait variance of 1: the
// residual is 1 - G - A - D.
//
// A family's likelihood at a row combines the per-vector likelihoods L(v)
// with the row's inheritance-vector distribution p(v): plain,
// sum p(v) L(v); conditional, that divided by the mean of L(v) over the
// vectors; or, with pihat, the likelihood of each pair's expected sharing.
// The family value is log10 of it; families without trait values add 0, and
// a family whose covariance is not positive definite is reported and left
// out.

#include <string>
#include <unordered_set>
#include <vector>

#include "analyses/model.h"
#include "engine/findnormal.h"

class Inherdist;

class QTLmodel : public Model {
 public:
  FindNormalLoglik normal;
  bool condlik;         // the conditional family likelihood
  bool estimateshared;  // G estimated; else fixed at shared
  bool additive, dominance;
  double shared;        // -1 when estimated
  double nullresidual;  // residual of the null model evaluated directly
  bool pihat = false;   // expected pair sharing instead of the vectors
  std::vector<double> lod;
  double nullshared = 0;
  std::vector<double> sharedest, additiveest, dominanceest;  // present when estimated
  std::vector<std::vector<double>> famlod;                  // [family][row]

  // pt must be "mpt", "spt" or "dpt"; a fixed shared component must leave
  // room for the residual (both options-file errors).
  QTLmodel(const string& pt, bool condlik, bool estimateshared, bool additive, bool dominance,
           double nullresidual, double shared);

  void output() override;
  void totheader(std::ostream& os) override;
  void totline(std::ostream& os, unsigned long row) override;
  void famheader(std::ostream& os) override;
  void famline(std::ostream& os, unsigned long famindex, unsigned long row) override;

  double memoryneed(const Chromosomesize& size) const override;
  void initialize();
  // The maximisations of every row and the null model.
  virtual void run();
  // The sum over the families of their log10 likelihoods at one row for one
  // set of components; the family values go to fam[].
  virtual double calculate(double* fam, double S, double G, double A, double D, unsigned long row);

 protected:
  Inherdist* vectors = nullptr;
  // The row last read: per family the probabilities of its sharing
  // patterns (below), and with pihat the expected sharing of its phenotyped
  // pairs; rowprobs is the scratch of one family's vector distribution.
  long cachedrow = -1;
  std::vector<double> rowprobs;
  // Per family: its sharing patterns, and their probabilities at the row.
  std::vector<Sharingpatterns> patterns;
  std::vector<std::vector<double>> leafprobs;
  std::vector<char> phenotyped;  // per family: somebody has a trait value
  std::vector<std::vector<double>> rowp1, rowp2;
  std::vector<double> logliks;  // per pattern of one family
  std::unordered_set<string> undefined;  // families reported not positive definite

  void readrow(unsigned long row);
  // A family left out: reported once per analysis.
  void leftout(Family* f);
};

#endif
