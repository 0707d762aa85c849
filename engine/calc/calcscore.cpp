#include "engine/calc/calcscore.h"

#include <cstdio>

#include "options/options.h"
#include "pedigree/fmtout.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

// Length of the family's 2^k blocks; the buffer must hold them all.
uint64_t blockedlength(const Calc& c, Family* family) {
  uint64_t n = static_cast<uint64_t>(family->numiv) << family->nasymmetricfoundercouples();
  if (!c.scores || n > c.numscores) internalerror();
  return n;
}

bool xlinkedrun() { return options && options->sexlinked; }

}  // namespace

// ---- Calcscore --------------------------------------------------------------

Calcscore::Calcscore(const string& name) : Calc(name) {}

void Calcscore::operator()(Family* family) {
  zero(scores, blockedlength(*this, family));
  setupscorefamily(family);
  unsigned long counter = 0;
  calcscore(family->foundercouples, counter, family);
  if (options && options->printpairscores) printpairscores(family);
}

void Calcscore::printpairscores(Family*) {}

void Calcscore::calcscore(Foundercouple* c, unsigned long& counter, Family* family) {
  if (!c) {
    calc(scores + counter * static_cast<uint64_t>(family->numiv), family);
    counter++;
    return;
  }
  calcscore(c->next, counter, family);
  // Exchanging a couple's phenotypes does not change whether it is asymmetric.
  if (c->asymmetric()) {
    c->swapdstat();
    calcscore(c->next, counter, family);
    c->swapdstat();
  }
}

// ---- Calcqualitativescore ---------------------------------------------------

Calcqualitativescore* Calcqualitativescore::getcalcqualitativescore(const string& name) {
  if (Calcqualitativescore* c = findcalcof<Calcqualitativescore>(name)) return c;
  return new Calcqualitativescore(name);
}

Calcqualitativescore::Calcqualitativescore(const string& name)
    : Calcscore(name), firstnonfounder(nullptr), first(nullptr), kind(none) {
  if (name == "pairs") kind = pairs;
  else if (name == "homoz") kind = homoz;
  else if (name == "all") kind = all;
  else if (name == "robdom") kind = robdom;
  else if (name == "mnallele") kind = mnallele;
  else if (name == "ps") kind = ps;
}

Calcqualitativescore::~Calcqualitativescore() { delete first; }

void Calcqualitativescore::setupscorefamily(Family* family) {
  delete first;
  first = nullptr;
  firstnonfounder = nullptr;
  for (Person* p = family->first; p; p = p->next) {
    Scoreperson* x = new Scoreperson(p, first);
    if (!first) first = x;
    if (!firstnonfounder && p->mother) firstnonfounder = x;
  }
}

namespace {

void zerofoundercounts(Scoreperson* head) {
  for (Scoreperson* x = head; x && !x->person->mother; x = x->nextperson()) {
    x->patallele->count = 0.0;
    x->matallele->count = 0.0;
  }
}

}  // namespace

void Calcqualitativescore::calc(double* block, Family* family) {
  switch (kind) {
    case pairs:
    case homoz:
      if (!first) return;
      first->resetdstat();
      if (firstnonfounder) Scoreperson::calcspairs(firstnonfounder, 0, 0.0, block, kind == homoz);
      return;
    case all:
      zerofoundercounts(first);
      if (first) Scoreperson::calcsall(first, 0, 1.0, block);
      return;
    case robdom:
      if (first) Scoreperson::calcsrobdom(first, 0, 0.0, block);
      return;
    case mnallele: {
      zerofoundercounts(first);
      unsigned long founders = family->nfounders;
      if (xlinkedrun()) {
        // Every founder, male and female: the persons before the first nonfounder.
        founders = 0;
        for (Person* p = family->first; p && !p->mother; p = p->next) founders++;
      }
      if (first) Scoreperson::calcsmnallele(first, 0, 2.0 * static_cast<double>(founders), block);
      return;
    }
    default:
      internalerror();
  }
}

// ---- Calcparentspecificscore ------------------------------------------------

Calcparentspecificscore* Calcparentspecificscore::getcalcparentspecificscore(const string& name,
                                                                             double maternal,
                                                                             double mixed,
                                                                             double paternal) {
  string key = exactkey(name, maternal, mixed, paternal);
  if (Calcparentspecificscore* c = findcalcof<Calcparentspecificscore>(key)) return c;
  return new Calcparentspecificscore(name, maternal, mixed, paternal);
}

string Calcparentspecificscore::description(const string& name, double maternal, double mixed,
                                            double paternal) {
  return name + " " + Floattostring(maternal, 2) + " " + Floattostring(mixed, 2) + " " +
         Floattostring(paternal, 2);
}

string Calcparentspecificscore::exactkey(const string& name, double maternal, double mixed,
                                         double paternal) {
  char text[128];
  std::snprintf(text, sizeof text, " %a %a %a", maternal, mixed, paternal);
  return name + text;
}

Calcparentspecificscore::Calcparentspecificscore(const string& name, double maternal, double mixed,
                                                 double paternal)
    : Calcqualitativescore(name), maternalweight(maternal), mixedweight(mixed), paternalweight(paternal) {}

string Calcparentspecificscore::describe() const {
  return description(id, maternalweight, mixedweight, paternalweight);
}

string Calcparentspecificscore::sharekey() const {
  return exactkey(id, maternalweight, mixedweight, paternalweight);
}

void Calcparentspecificscore::operator()(Family* family) {
  // Founders take no part in this score, so every founder-couple block
  // equals block 0: compute it once and copy it, whatever the couples'
  // phenotypes are.
  uint64_t n = blockedlength(*this, family);
  uint64_t numiv = family->numiv;
  setupscorefamily(family);
  zero(scores, numiv);
  calc(scores, family);
  for (uint64_t b = numiv; b < n; b += numiv) copyvec(scores + b, scores, numiv);
  if (options && options->printpairscores) printpairscores(family);
}

void Calcparentspecificscore::calc(double* block, Family*) {
  if (kind != ps) internalerror();
  if (firstnonfounder)
    Scoreperson::calcspairs_ps(firstnonfounder, 0, 0.0, block, maternalweight, mixedweight, paternalweight);
}
