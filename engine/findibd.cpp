/*
 * Builds one IBDperson node per person of a family, tracking the selected persons plus the
 * unselected spouse of any founder couple with exactly one selected spouse, and runs the pairwise
 * IBD walk over all inheritance vectors, unweighted for the prior or weighted by a distribution
 * for the posterior. After each walk every node is corrected for each couple whose spouses both
 * have tracked numbers. The accumulated ibd1 and ibd2 entries are then divided by the total weight
 * and read out for selected pairs only, in the pair order that collectpairs also uses.
 */
#include "engine/findibd.h"

#include "pedigree/warning.h"

namespace {

// Any type outside these five is an internal error; "informative" means a known disease status.
bool selectedby(const Person* p, const string& type) {
  if (type == "all") return true;
  if (type == "genotyped") return p->genotyped != 0;
  if (type == "affected") return p->dstat == dsaffected;
  if (type == "qtl") return p->qtl != MISSING;
  if (type == "informative") return p->dstat != dsunknown;
  internalerror();
}

}  // namespace

namespace {

// A couple with one selected spouse tracks the other as well: its entries
// are averaged with the selected one's before they are dropped.
std::vector<Person*> partnersof(Family* fam, const string& type) {
  // A couple adds a partner only when exactly one spouse is selected; both or neither add nothing.
  std::vector<Person*> partners;
  for (Foundercouple* c = fam->foundercouples; c; c = c->next) {
    const bool h = selectedby(c->husband, type), w = selectedby(c->wife, type);
    if (h && !w) partners.push_back(c->wife);
    if (w && !h) partners.push_back(c->husband);
  }
  return partners;
}

bool istracked(const Person* p, const string& type, const std::vector<Person*>& partners) {
  bool tracked = selectedby(p, type);
  for (Person* q : partners) tracked = tracked || q == p;
  return tracked;
}

}  // namespace

void FindIBD::count(Family* fam, const string& type, unsigned long& ntracked, unsigned long& nselected) {
  const std::vector<Person*> partners = partnersof(fam, type);
  // Both counts start at zero, and each bool adds 0 or 1.
  ntracked = nselected = 0;
  for (Person* p = fam->first; p; p = p->next) {
    ntracked += istracked(p, type, partners);
    nselected += selectedby(p, type);
  }
}

FindIBD::FindIBD(Family* fam, const string& t) : first(nullptr), family(fam), type(t), nselected(0) {
  const std::vector<Person*> partners = partnersof(fam, t);
  unsigned long ntracked = 0;
  // Counted before the nodes are made, since each node is given the total at construction.
  for (Person* p = fam->first; p; p = p->next) ntracked += istracked(p, t, partners);
  unsigned long counter = 0;
  for (Person* p = fam->first; p; p = p->next) {
    const bool sel = selectedby(p, type);
    IBDperson* x = new IBDperson(p, first, ntracked, counter, istracked(p, t, partners), sel);
    if (!first) first = x;
    if (sel) nselected++;
  }
  for (Foundercouple* c = fam->foundercouples; c; c = c->next) {
    IBDperson* h = nodeof(c->husband);
    IBDperson* w = nodeof(c->wife);
    // Both spouses of each founder couple must have nodes in this family.
    if (!h || !w) internalerror();
    couples.emplace_back(h->number, w->number);
  }
}

FindIBD::~FindIBD() { delete first; }

IBDperson* FindIBD::nodeof(Person* p) const {
  for (IBDperson* x = first; x; x = x->nextperson())
    if (x->person == p) return x;
  return nullptr;
}

double FindIBD::walk(const double* dist) {
  if (!first) return 0.0;
  first->reset();
  const double total = first->calcpairibd(0, dist);
  // All bits set, which marks a spouse that is not tracked.
  const unsigned long none = static_cast<unsigned long>(-1);
  for (const auto& c : couples) {
    if (c.first == none || c.second == none) continue;
    // Each couple's correction runs over every node, after the whole walk.
    for (IBDperson* x = first; x; x = x->nextperson()) x->correctfoundercouple(c.first, c.second);
  }
  return total;
}

void FindIBD::collectresults(double* p1, double* p2, double divisor) const {
  unsigned long j = 0;
  for (IBDperson* x = first; x; x = x->nextperson()) {
    if (!x->selected) continue;
    for (IBDperson* y = first; y != x; y = y->nextperson()) {
      if (!y->selected) continue;
      // The divisor is numiv for the prior, where each vector weighs 1, and the total weight for
      // the posterior.
      p1[j] = x->ibd1[y->number] / divisor;
      p2[j] = x->ibd2[y->number] / divisor;
      j++;
    }
  }
}

void FindIBD::findprior(double* p1, double* p2) {
  walk(nullptr);
  if (p1 && p2) collectresults(p1, p2, static_cast<double>(family->numiv));
}

void FindIBD::findposterior(const double* dist, double* p1, double* p2) {
  const double total = walk(dist);
  // No weight at all (every vector ruled out): nothing is known beyond the
  // prior.
  if (!(total > 0.0)) return findprior(p1, p2);
  if (p1 && p2) collectresults(p1, p2, total);
}

void FindIBD::priorresult(Person* a, Person* b, double& p1, double& p2) const {
  if (a == b) internalerror();
  IBDperson* x = nodeof(a);
  IBDperson* y = nodeof(b);
  if (!x || !y) internalerror();
  p1 = p2 = 0.0;
  if (!x->selected || !y->selected) return;
  // Entries sit on the node with the larger number, indexed by the other's number.
  if (x->number < y->number) std::swap(x, y);
  p1 = x->ibd1[y->number] / family->numiv;
  p2 = x->ibd2[y->number] / family->numiv;
}

// n(n - 1) / 2 pairs: 4 selected persons give 6, and fewer than 2 give 0.
unsigned long FindIBD::countpairs() const { return nselected < 2 ? 0 : nselected * (nselected - 1) / 2; }

// Same loop order as collectresults, so id j matches p1[j] and p2[j].
void FindIBD::collectpairs(string* firstid, string* secondid) const {
  unsigned long j = 0;
  for (IBDperson* x = first; x; x = x->nextperson()) {
    if (!x->selected) continue;
    for (IBDperson* y = first; y != x; y = y->nextperson()) {
      if (!y->selected) continue;
      firstid[j] = x->person->id;
      secondid[j] = y->person->id;
      j++;
    }
  }
}
