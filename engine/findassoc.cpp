/*
 * Computes the null second and third moment sums by a depth-first walk over a person chain. At
 * each person the walk tries each maternal and paternal transmission (two choices where the
 * meiosis bit is set), points the person's records at the chosen parental records, adds the
 * person's weight to them while the static running sums ETM2 and ETM3 track sum W^2 and sum W^3,
 * and at the chain's end adds those sums weighted by the vector's weight. Every addition is undone
 * on the way back, and makechain places parents before children.
 */
#include "engine/findassoc.h"

#include "options/options.h"
#include "pedigree/warning.h"

std::vector<double> Calcassocnode::pA2;
std::vector<double> Calcassocnode::pA3;
double Calcassocperson::ETM2 = 0.0;
double Calcassocperson::ETM3 = 0.0;

namespace {

struct Moments {
  const double* ivweights;
  unsigned long marker;
  bool xlinked;
  double sum2 = 0.0;  // sum over vectors of pi(v) * ETM2
  double sum3 = 0.0;
};

// What an added weight overwrites; restoring it undoes the addition exactly,
// so no rounding drift builds up over the walk.
struct Saved {
  Calcassocnode rec;
  double etm2, etm3;
};

// Swaps the record's old square and cube in the running sums for the new ones: sumw 1 plus w 2
// gives W 3, so ETM2 loses 1 and gains 9, ETM3 loses 1 and gains 27.
inline Saved addweight(Calcassocnode* r, double w) {
  Saved s{*r, Calcassocperson::ETM2, Calcassocperson::ETM3};
  const double W = r->sumw + w;
  Calcassocperson::ETM2 -= r->sumw2;
  Calcassocperson::ETM3 -= r->sumw3;
  r->sumw = W;
  r->sumw2 = W * W;
  r->sumw3 = W * r->sumw2;
  Calcassocperson::ETM2 += r->sumw2;
  Calcassocperson::ETM3 += r->sumw3;
  return s;
}

inline void restore(Calcassocnode* r, const Saved& s) {
  *r = s.rec;
  Calcassocperson::ETM2 = s.etm2;
  Calcassocperson::ETM3 = s.etm3;
}

void walk(Calcassocperson* N, uint32_t iv, Moments& k) {
  Person* P = N->person;
  // A typed list shorter than the marker index counts as untyped.
  const bool active = N->weight != 0.0 && k.marker < P->typed.size() && P->typed[k.marker];
  // On a sex-linked marker a person whose sex is not 1 takes its maternal record as its paternal
  // one too, so its weight lands twice on that record.
  const bool xmale = k.xlinked && P->sex != 1;
  const int nm = P->matbit ? 2 : 1, np = P->patbit ? 2 : 1;
  for (int bm = 0; bm < nm; bm++) {
    // Choosing the mother's maternal allele sets this person's maternal bit in the vector index.
    const uint32_t ivm = bm ? iv | P->matbit : iv;
    // Persons without a parent keep their own records.
    if (N->mother) N->matallele = bm ? N->mother->matallele : N->mother->patallele;
    Saved sm{};
    if (active) sm = addweight(N->matallele, N->weight);
    for (int bp = 0; bp < np; bp++) {
      const uint32_t ivp = bp ? ivm | P->patbit : ivm;
      if (N->father) N->patallele = xmale ? N->matallele : (bp ? N->father->matallele : N->father->patallele);
      Saved sp{};
      if (active) sp = addweight(N->patallele, N->weight);
      if (N->next) {
        walk(static_cast<Calcassocperson*>(N->next), ivp, k);
      } else {
        // ivp now holds the bits of every choice along the chain, so it indexes this vector's
        // weight.
        const double g = k.ivweights ? k.ivweights[ivp] : 1.0;
        k.sum2 += g * Calcassocperson::ETM2;
        k.sum3 += g * Calcassocperson::ETM3;
      }
      if (active) restore(N->patallele, sp);
    }
    if (active) restore(N->matallele, sm);
  }
}

}  // namespace

Calcassocperson::Calcassocperson(Person* p, Calcassocperson* head) : Pairwiseperson<Calcassocnode>(p, head) {}

Calcassocperson* Calcassocperson::makechain(Person* first) {
  std::vector<Person*> rest;
  std::vector<const Person*> placed;
  Calcassocperson* head = nullptr;
  auto append = [&](Person* p) {
    Calcassocperson* n = new Calcassocperson(p, head);
    if (!head) head = n;
    placed.push_back(p);
  };
  for (Person* p = first; p; p = p->next) {
    if (p->mother)
      rest.push_back(p);
    else
      append(p);
  }
  auto isplaced = [&placed](const Person* p) {
    for (const Person* q : placed)
      if (q == p) return true;
    return false;
  };
  while (!rest.empty()) {
    size_t best = rest.size();
    for (size_t i = 0; i < rest.size(); i++) {
      if (!isplaced(rest[i]->father) || !isplaced(rest[i]->mother)) continue;
      // Among persons whose parents are both placed, the one with the highest meiosis bits goes
      // next; ties keep the earliest.
      if (best == rest.size() || (rest[i]->patbit | rest[i]->matbit) > (rest[best]->patbit | rest[best]->matbit))
        best = i;
    }
    // Every nonfounder's parents are in the family: a cycle is an error of
    // the pedigree set-up, long caught before here.
    if (best == rest.size()) internalerror();
    append(rest[best]);
    rest.erase(rest.begin() + static_cast<long>(best));
  }
  return head;
}

void Calcassocperson::resetETM(unsigned long) {
  ETM2 = 0.0;
  ETM3 = 0.0;
}

void Calcassocperson::calcmoments(uint32_t iv, const double* ivweights, double* out2, double* out3,
                                  unsigned long n, unsigned long marker) {
  if (Calcassocnode::pA2.size() < n || Calcassocnode::pA3.size() < n) internalerror();
  // The sex-linked flag is read only when options exist.
  Moments k{ivweights, marker, options && options->sexlinked};
  walk(this, iv, k);
  // The allele factors are common to all founder alleles, so they multiply the two sums once here.
  for (unsigned long a = 0; a < n; a++) {
    out2[a] += Calcassocnode::pA2[a] * k.sum2;
    out3[a] += Calcassocnode::pA3[a] * k.sum3;
  }
}
