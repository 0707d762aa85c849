#ifndef MORVANE_ENGINE_CALC_CALCQTL_H
#define MORVANE_ENGINE_CALC_CALCQTL_H

// "qtlfamily" and "qtlfamilyncp": the score of an inheritance vector is the
// natural log-likelihood of the family's trait values given the vector,
// under fixed variance components ("qtlfamily"), or that likelihood divided
// by its mean over the family's vectors ("qtlfamilyncp", scores averaging
// 1). Every founder-couple block is scored with the couples' trait values
// exchanged as the block says.

#include <string>

#include "engine/calc/calcscore.h"
#include "engine/findnormal.h"

class CalcQTL : public Calcscore {
 public:
  double S, G, A, D;  // residual, shared polygenic, additive, dominance
  FindNormalLoglik normal;

  // The registered calculator with this name and exactly these components,
  // or a new one. G must be above 0 (an options-file error).
  static CalcQTL* getcalcQTL(const string& name, double S, double G, double A, double D);
  CalcQTL(const string& name, double S, double G, double A, double D);

  void setupscorefamily(Family*) override {}
  void calc(double* block, Family* family) override;
  bool isdiscrete() const override { return false; }
  bool quantitative() const override { return true; }
  // The bare name is the description; the key carries the components.
  string sharekey() const override;
  static string exactkey(const string& name, double S, double G, double A, double D);
};

#endif
