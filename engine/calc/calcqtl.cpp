/*
 * Scores each inheritance vector of a family with the log-likelihood of its trait values under
 * fixed variance components, computed by FindNormalLoglik. Calculators are registered by an exact
 * key of name and components. For "qtlfamilyncp" the log-likelihoods are then turned into
 * likelihood ratios to their mean.
 */
#include "engine/calc/calcqtl.h"

#include <cmath>
#include <cstdio>

#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

CalcQTL* CalcQTL::getcalcQTL(const string& name, double S, double G, double A, double D) {
  optassert(G > 0, "Shared variance component must be greater than 0");
  if (CalcQTL* c = findcalcof<CalcQTL>(exactkey(name, S, G, A, D))) return c;
  return new CalcQTL(name, S, G, A, D);
}

CalcQTL::CalcQTL(const string& name, double s, double g, double a, double d)
    : Calcscore(name), S(s), G(g), A(a), D(d) {}

string CalcQTL::exactkey(const string& name, double S, double G, double A, double D) {
  char text[160];
  // %a writes each component exactly, so only bit-identical components share a calculator.
  std::snprintf(text, sizeof text, " %a %a %a %a", S, G, A, D);
  return name + text;
}

string CalcQTL::sharekey() const { return exactkey(id, S, G, A, D); }

void CalcQTL::calc(double* block, Family* family) {
  const uint64_t numiv = family->numiv;
  if (!normal.calc(family, block, S, G, A, D)) {
    // Such a family tells nothing about linkage: every vector alike.
    warning("Covariance of the trait values of family " + family->id +
            " is not positive definite; the family is left out of " + id);
    // For "qtlfamilyncp" this all-zero block becomes exp(0) = 1 at every vector below.
    zero(block, numiv);
  }
  if (id != "qtlfamilyncp") return;
  // Ratios to the mean, with the largest log-likelihood taken out first so
  // that no exponential underflows.
  const double m = vecmax(block, numiv);
  double total = 0;
  for (uint64_t v = 0; v < numiv; v++) {
    block[v] = std::exp(block[v] - m);
    total += block[v];
  }
  // Example: log-likelihoods -1 and -3 give 1 and about 0.135 after taking out the maximum; scale
  // 2 / 1.135 turns them into about 1.762 and 0.238, averaging 1.
  const double scale = static_cast<double>(numiv) / total;
  for (uint64_t v = 0; v < numiv; v++) block[v] *= scale;
}
