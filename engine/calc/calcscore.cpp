/*
 * Scores calculated separately for each founder-couple block: operator() zeroes the buffer,
 * prepares the family, and calcscore visits every combination of the asymmetric couples'
 * orientations, writing block k at offset k * numiv. The qualitative scores pick one Scoreperson
 * routine by name and run it on a person list that setupscorefamily rebuilds per family; for
 * "all", res first checks once per chromosome that every block is small enough. The
 * parent-specific score computes block 0 once and copies it into every later block.
 */
#include "engine/calc/calcscore.h"

#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "engine/allscore.h"
#include "options/options.h"
#include "pedigree/fmtout.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

// Length of the family's 2^k blocks; the buffer must hold them all.
uint64_t blockedlength(const Calc& c, Family* family) {
  // Example: 8 vectors and 2 asymmetric founder couples give 8 << 2 = 32 entries.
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
  // counter numbers the blocks in visiting order: unswapped orientations first, the first couple
  // varying slowest.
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
  // Any other name leaves kind at none, and calc then stops with an internal error.
  if (name == "pairs") kind = pairs;
  else if (name == "homoz") kind = homoz;
  else if (name == "all") kind = all;
  else if (name == "robdom") kind = robdom;
  else if (name == "mnallele") kind = mnallele;
  else if (name == "ps") kind = ps;
}

Calcqualitativescore::~Calcqualitativescore() { delete first; }

namespace {

void zerofoundercounts(Scoreperson* head) {
  // Founders precede the first person with a mother in the list, so the loop stops there.
  for (Scoreperson* x = head; x && !x->person->mother; x = x->nextperson()) {
    x->patallele->count = 0.0;
    x->matallele->count = 0.0;
  }
}

// Every block of the family, as calcscore visits them.
void checkblocks(Foundercouple* c, Scoreperson* head, Family* family) {
  if (!c) {
    bool feasible = true;
    // sallsteps gives the estimated step count and clears feasible when the family needs too much.
    const double steps = Scoreperson::sallsteps(head, &feasible);
    if (!feasible)
      fatal("Family " + family->id + " is too large for the \"all\" score: it needs about 2^" +
            static_cast<int>(std::lround(std::log2(steps))) + " steps (or more memory than allowed), and " +
            "this program refuses more than 2^" + static_cast<int>(std::lround(std::log2(kallscoresteps))));
    return;
  }
  checkblocks(c->next, head, family);
  if (c->asymmetric()) {
    c->swapdstat();
    checkblocks(c->next, head, family);
    c->swapdstat();
  }
}

}  // namespace

void Calcqualitativescore::res(Family* families, unsigned long) {
  if (kind != all) return;
  for (Family* f = families; f; f = f->next) {
    // A family with no bits is skipped.
    if (f->bits == 0) continue;
    // The engine numbers the meioses only when it takes the family on; the
    // cost depends on which meioses have bits (those not fixed), not on
    // their numbers.
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    // Bits are numbered from 0 over the unfixed meioses of nonfounders in list order, at most
    // MAXBITS; the saved pairs are put back after the check, so the family keeps its own
    // numbering.
    uint32_t bits = 0;
    for (Person* p = f->first; p; p = p->next) {
      kept.emplace_back(p->patbit, p->matbit);
      p->patbit = p->matbit = 0;
      if (!p->mother) continue;
      if (!p->patfixed && bits < MAXBITS) p->patbit = uint32_t(1) << bits++;
      if (!p->matfixed && bits < MAXBITS) p->matbit = uint32_t(1) << bits++;
    }
    // The person list is built with the temporary bits so the check sees the meioses that will
    // have bits.
    setupscorefamily(f);
    zerofoundercounts(first);
    checkblocks(f->foundercouples, first, f);
    size_t i = 0;
    for (Person* p = f->first; p; p = p->next, i++) std::tie(p->patbit, p->matbit) = kept[i];
  }
}

void Calcqualitativescore::setupscorefamily(Family* family) {
  // The list is rebuilt for each family; firstnonfounder becomes the entry of the first person
  // with a mother, or stays null.
  delete first;
  first = nullptr;
  firstnonfounder = nullptr;
  for (Person* p = family->first; p; p = p->next) {
    Scoreperson* x = new Scoreperson(p, first);
    if (!first) first = x;
    if (!firstnonfounder && p->mother) firstnonfounder = x;
  }
}

void Calcqualitativescore::calc(double* block, Family* family) {
  switch (kind) {
    case pairs:
    case homoz:
      // Pair scores start at the first nonfounder with a running value of 0, after the head resets
      // the phenotypes.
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
      // In an X-linked run nfounders is not used; every person before the first nonfounder counts.
      if (xlinkedrun()) {
        // Every founder, male and female: the persons before the first nonfounder.
        founders = 0;
        for (Person* p = family->first; p && !p->mother; p = p->next) founders++;
      }
      // The start value is two alleles for each founder counted.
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
  // Each later block is copied from block 0, numiv entries at a time, up to the blocked length.
  for (uint64_t b = numiv; b < n; b += numiv) copyvec(scores + b, scores, numiv);
  if (options && options->printpairscores) printpairscores(family);
}

void Calcparentspecificscore::calc(double* block, Family*) {
  // Only the parent-specific kind reaches this calc; its weights are passed on for each parent of
  // origin.
  if (kind != ps) internalerror();
  if (firstnonfounder)
    Scoreperson::calcspairs_ps(firstnonfounder, 0, 0.0, block, maternalweight, mixedweight, paternalweight);
}
