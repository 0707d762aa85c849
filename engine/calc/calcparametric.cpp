/*
 * Scores each inheritance vector of a family with the likelihood of its disease phenotypes under a
 * trait model, summing the peeled likelihoods over the orientations of asymmetric founder couples.
 * Calculators are registered by an exact key of the whole trait, so traits that differ only beyond
 * the four shown decimals get separate calculators with equal descriptions. calcnumscores makes
 * room for the scratch vector that operator() needs for families with an asymmetric couple, and
 * peelconfigurations recurses over the couple list, swapping each asymmetric couple's phenotypes
 * and swapping them back.
 */
#include "engine/calc/calcparametric.h"

#include <cstdio>

#include "engine/peel.h"
#include "engine/transition.h"
#include "options/options.h"
#include "pedigree/fmtout.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

bool Calclinkage::matching() const { return getsexlinked() == options->sexlinked; }

Calcparametric* Calcparametric::getcalcparametric(Trait* t) {
  if (Calcparametric* c = findcalcof<Calcparametric>(exactkey(t))) return c;
  return new Calcparametric(t);
}

string Calcparametric::description(const Trait* t) {
  if (!t) return "par";
  string d = "par ";
  if (t->sexlinked) d += "X ";
  // The trait stores the other allele's frequency, so the complement is printed; for example freq
  // 0.99 prints 0.0100.
  d += "freq:" + Floattostring(1 - t->freq, 4) + " pen:";  // the disease allele's
  for (int g = 0; g < 3; g++) d += (g ? "/" : "") + Floattostring(t->penetrance[0][g], 4);
  // The male class adds only two penetrances, unlike the three of class 0.
  if (t->sexlinked && t->nclasses > 1)
    for (int g = 0; g < 2; g++) d += "/" + Floattostring(t->penetrance[1][g], 4);
  return d;
}

string Calcparametric::exactkey(const Trait* t) {
  if (!t) return "par";
  char text[64];
  // %a writes each double exactly in hexadecimal, so two keys are equal only for bit-identical
  // values; every class's three penetrances are appended below.
  std::snprintf(text, sizeof text, "par %d %a %lu", t->sexlinked ? 1 : 0, t->freq, t->nclasses);
  string key = text;
  for (unsigned long c = 0; c < t->nclasses; c++)
    for (int g = 0; g < 3; g++) {
      std::snprintf(text, sizeof text, " %a", t->penetrance[c][g]);
      key += text;
    }
  return key;
}

Calcparametric::Calcparametric(Trait* t) : Calclinkage("par"), trait(t) {}

void Calcparametric::settrait(Trait* t) {
  // A trait can be given only to a calculator created without one.
  if (trait) internalerror();
  trait = t;
}

bool Calcparametric::getsexlinked() const { return trait && trait->sexlinked; }

string Calcparametric::describe() const { return description(trait); }

string Calcparametric::sharekey() const { return exactkey(trait); }

namespace {

// Asymmetric for the trait: the orientations differ in some phenotype the
// peeling reads.
bool traitasymmetric(const Foundercouple* c) {
  // Disease status and liability class are the phenotypes compared here.
  return c->husband->dstat != c->wife->dstat || c->husband->liability != c->wife->liability;
}

bool traitasymmetric(const Family* f) {
  for (const Foundercouple* c = f->foundercouples; c; c = c->next)
    if (traitasymmetric(c)) return true;
  return false;
}

}  // namespace

// After the base sizing the buffer grows to 2 * numiv for any family with an asymmetric couple,
// since its peeling uses the vector after the first as scratch.
void Calcparametric::calcnumscores(Family* families, unsigned long n) {
  Calc::calcnumscores(families, n);
  for (Family* f = families; f; f = f->next)
    if (traitasymmetric(f) && numscores < 2UL * f->numiv) numscores = 2UL * f->numiv;
}

void Calcparametric::operator()(Family* family) {
  if (!matching()) return;
  if (!trait)
    fatal("A parametric model has no trait model: give freq: and pen: on its MODEL line, or read a "
          "locus data file");
  const uint32_t numiv = family->numiv;
  // Guards the room calcnumscores set aside before the scratch vector is written.
  if (numscores < (traitasymmetric(family) ? 2UL : 1UL) * numiv) internalerror();
  zero(scores, numiv);
  bool first = true;
  // first starts true so that the first orientation is peeled straight into out instead of being
  // added.
  peelconfigurations(family->foundercouples, family, scores, first);
  impossible = allzero(scores, numiv);
  if (impossible)
    warning("Family " + family->id + " has likelihood 0 under the trait model " + describe() +
            ": it is left out of the analyses of that model");
}

// Every orientation after the first is peeled into the second vector of the
// buffer and added: each graph expands its own trimmed bits, which may
// differ between orientations.
void Calcparametric::peelconfigurations(Foundercouple* c, Family* family, double* out, bool& first) {
  // At the end of the list one orientation of every couple is fixed; the graph is built here so it
  // reads the current, possibly swapped, phenotypes. Example: two asymmetric couples give four
  // peelings, the first into out and three into scratch, each added.
  if (!c) {
    const uint32_t numiv = family->numiv;
    ESgraph graph(*family, trait);
    if (first) {
      first = false;
      graph.peel(out);
      return;
    }
    double* scratch = out + numiv;
    zero(scratch, numiv);
    graph.peel(scratch);
    for (uint32_t v = 0; v < numiv; v++) out[v] += scratch[v];
    return;
  }
  peelconfigurations(c->next, family, out, first);
  // A symmetric couple is peeled once; swapping back restores the phenotypes for the later
  // orientations and for callers.
  if (traitasymmetric(c)) {
    c->swapdstat();
    peelconfigurations(c->next, family, out, first);
    c->swapdstat();
  }
}
