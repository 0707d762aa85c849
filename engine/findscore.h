#ifndef MORVANE_ENGINE_FINDSCORE_H
#define MORVANE_ENGINE_FINDSCORE_H

// Per-person chains over which the kernels enumerate a family's inheritance
// vectors. One node per person, in person-list order (founders first, every
// person after both parents); a founder node owns one record per founder
// allele, a nonfounder node points, during a walk, at the records of the
// founder alleles it received in the current vector. The walk updates the
// records person by person and undoes every update on the way back, so each
// update costs once per combination of the choices of the earlier persons,
// not once per vector.

#include <cstdint>

#include "pedigree/family.h"

template <class T>
class Pairwiseperson {
 public:
  Person* person;
  Pairwiseperson* father;  // parents' nodes; null for a founder
  Pairwiseperson* mother;
  Pairwiseperson* next;    // next node of the chain
  T* patallele;            // founder: own records; nonfounder: records received
  T* matallele;

  // A founder (no mother) gets two new records. With a head, links the
  // parents' nodes found in the chain and appends this node at its end.
  Pairwiseperson(Person* p, Pairwiseperson* head);
  // Frees the own records of a founder, then the rest of the chain. Reads
  // no person, so a chain may outlive the family it was built for.
  virtual ~Pairwiseperson();
  Pairwiseperson(const Pairwiseperson&) = delete;
  Pairwiseperson& operator=(const Pairwiseperson&) = delete;
};

template <class T>
Pairwiseperson<T>::Pairwiseperson(Person* p, Pairwiseperson* head)
    : person(p), father(nullptr), mother(nullptr), next(nullptr), patallele(nullptr), matallele(nullptr) {
  if (!p->mother) {
    patallele = new T();
    matallele = new T();
  }
  if (head) {
    Pairwiseperson* last = head;
    for (Pairwiseperson* x = head; x; x = x->next) {
      if (x->person == p->father) father = x;
      if (x->person == p->mother) mother = x;
      last = x;
    }
    last->next = this;
  }
}

template <class T>
Pairwiseperson<T>::~Pairwiseperson() {
  // Only founder nodes have no mother node and records of their own (a
  // nonfounder without one keeps null records); the person itself may be
  // gone by now, so it is not asked.
  if (!mother) {
    delete patallele;
    delete matallele;
  }
  // Iterative, so that long chains cost no stack depth.
  Pairwiseperson* x = next;
  next = nullptr;
  while (x) {
    Pairwiseperson* n = x->next;
    x->next = nullptr;
    delete x;
    x = n;
  }
}

// Founder-allele record of the allele-sharing kernels.
struct Founderallele {
  // Carriers among the affected persons processed so far ("all", "mnallele",
  // "pairs", "homoz"), or 7^carriers ("robdom", where 0 and 1 both mean none).
  double count = 0.0;
  double matcount = 0.0;  // received from a mother ("ps")
  double patcount = 0.0;  // received from a father ("ps")
};

// Founder-allele record of the kernels that list the carriers themselves;
// the arrays are allocated by the record's user.
struct Indexfounderallele {
  unsigned long* persons = nullptr;  // carriers in the order the walk reached them
  int* twice = nullptr;              // 1 when that carrier holds the allele on both sides
  unsigned long count = 0;           // entries in use
};

// Node of the allele-sharing chain. Every kernel adds the score of each
// inheritance vector into out[vector] exactly once per call; the caller
// zeroes out first and starts with vector index 0.
class Scoreperson : public Pairwiseperson<Founderallele> {
 public:
  // A founder's records start at 1 when it is affected, else 0; the
  // maternal record of a male founder stays 0 in an X-linked run.
  Scoreperson(Person* p, Scoreperson* head);

  // On the head: both records of every founder to 1 when it is affected,
  // else 0, whatever the sex.
  void resetdstat();

  // From the head, w = 1: sum over one allele pick per affected person of
  // the product over founder alleles of (picks)!. Counts must be 0.
  // Sums the picks that give equal counts before the next person (see
  // engine/allscore.h); calcsallwalk walks every pick, the reference.
  // Stops the run when the family proves too large on the way (a table of
  // count states beyond its memory limit on a path that sallsteps did not
  // sample).
  static void calcsall(Scoreperson* x, uint32_t a, double w, double* out);
  // From the head, with counts 0: the steps calcsall will take (estimated),
  // and whether it takes the family on at all.
  static double sallsteps(Scoreperson* x, bool* feasible);
  static void calcsallwalk(Scoreperson* x, uint32_t a, double w, double* out);
  // From the head, w = 0: sum over founder alleles of 7^(affected carriers) - 1.
  static void calcsrobdom(Scoreperson* x, uint32_t a, double w, double* out);
  // From the head, w = 2F: 2F minus the founder alleles carried by an
  // affected person. Counts must be 0.
  static void calcsmnallele(Scoreperson* x, uint32_t a, double w, double* out);
  // From the first nonfounder, w = 0, after resetdstat: "pairs" (homoz
  // false) or "homoz" (homoz true).
  static void calcspairs(Scoreperson* x, uint32_t a, double w, double* out, bool homoz);
  // From the first nonfounder, w = 0: parent-specific pair sharing with
  // weights for alleles received from two mothers, mixed, two fathers.
  static void calcspairs_ps(Scoreperson* x, uint32_t a, double w, double* out, double maternal,
                            double mixed, double paternal);

  Scoreperson* nextperson() const { return static_cast<Scoreperson*>(next); }
};

#endif
