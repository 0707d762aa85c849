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
  d += "freq:" + Floattostring(1 - t->freq, 4) + " pen:";  // the disease allele's
  for (int g = 0; g < 3; g++) d += (g ? "/" : "") + Floattostring(t->penetrance[0][g], 4);
  if (t->sexlinked && t->nclasses > 1)
    for (int g = 0; g < 2; g++) d += "/" + Floattostring(t->penetrance[1][g], 4);
  return d;
}

string Calcparametric::exactkey(const Trait* t) {
  if (!t) return "par";
  char text[64];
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
  return c->husband->dstat != c->wife->dstat || c->husband->liability != c->wife->liability;
}

}  // namespace

void Calcparametric::operator()(Family* family) {
  if (!matching()) return;
  if (!trait)
    fatal("A parametric model has no trait model: give freq: and pen: on its MODEL line, or read a "
          "locus data file");
  const uint32_t numiv = family->numiv;
  zero(scores, numiv);
  bool first = true;
  peelconfigurations(family->foundercouples, family, scores, first);
  impossible = allzero(scores, numiv);
  if (impossible)
    warning("Family " + family->id + " has likelihood 0 under the trait model " + describe() +
            ": it is left out of the analyses of that model");
}

// Every orientation is peeled into scratch and added: each graph expands its
// own trimmed bits, which may differ between orientations.
void Calcparametric::peelconfigurations(Foundercouple* c, Family* family, double* out, bool& first) {
  if (!c) {
    const uint32_t numiv = family->numiv;
    ESgraph graph(*family, trait);
    if (first) {
      first = false;
      graph.peel(out);
      return;
    }
    scratch.assign(numiv, 0.0);
    graph.peel(scratch.data());
    for (uint32_t v = 0; v < numiv; v++) out[v] += scratch[v];
    return;
  }
  peelconfigurations(c->next, family, out, first);
  if (traitasymmetric(c)) {
    c->swapdstat();
    peelconfigurations(c->next, family, out, first);
    c->swapdstat();
  }
}
