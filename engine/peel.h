#ifndef MORVANE_ENGINE_PEEL_H
#define MORVANE_ENGINE_PEEL_H

// Trait-locus peeling: for one family and a two-allele trait model, the
// likelihood of the family's disease phenotypes given each inheritance
// vector. Persons carry ordered trait genotypes (state 2 x paternal allele +
// maternal allele; a male of an X-linked trait has two states, his one
// allele). The peeling steps form a chain of small actions; each step runs
// once for every combination of the meiosis bits enumerated before it, so
// work is shared between the vectors that agree on those bits.
//
// Persons of unspecified status are trimmed away where they carry no
// information; the bits of their meioses (removedmask) do not change the
// likelihood. Values are unnormalised: callers use ratios within a family.
//
// A phenotype that has probability 0 in every genotype of its liability
// class, a liability class the trait has no penetrances for, and a marriage
// loop that cannot be broken stop the run with a message.

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "control/trait.h"
#include "pedigree/family.h"

class ESmarriage;
class ESgraph;

class ESperson {
 public:
  ESmarriage* parents = nullptr;        // null: a graph founder
  std::vector<ESmarriage*> marriages;   // as a spouse
  Person* person;
  int loopbreak = 0;                    // conditioned on to break a loop
  int nstates;                          // 2 for a male of an X-linked trait, else 4
  int nrows = 1;                        // row 0, and one per step writing here
  double* final = nullptr;              // rows[nrows - 1]
  std::vector<std::array<double, 4>> rows;
  // Loop breakers only: 1 at the conditioned state, for every reader after
  // the first, so that the person's own phenotype counts once.
  std::array<double, 4> indicator{};
  int loopreaders = 0;                  // steps that read the conditioned row so far
  bool targeted = false;                // some step writes to it
  bool consumed = false;                // a later step read its final row

  ESperson(Person* p, int nstates) : person(p), nstates(nstates) {}

  bool isleaf() const;
};

class ESmarriage {
 public:
  ESperson* husband;
  ESperson* wife;
  std::vector<ESperson*> children;
  uint32_t childmask = 0;
  int childbits = 0;  // not lowered by trimming
  int queued = 0;
  int peeled = 0;

  ESmarriage(ESperson* husband, ESperson* wife, ESperson* child);
  void addchild(ESperson* child);
  bool isripe() const;
};

// One step of the chain.
class Peelaction {
 public:
  Peelaction* next = nullptr;
  virtual ~Peelaction() = default;
  virtual void perform(uint32_t v) = 0;
  virtual void write(std::ostream& os) const = 0;
};

// Enumerates one meiosis bit.
class Peelbit : public Peelaction {
 public:
  uint32_t bit;
  explicit Peelbit(uint32_t b) : bit(b) {}
  void perform(uint32_t v) override;
  void write(std::ostream& os) const override;
};

class Peel2 : public Peelaction {
 public:
  ESperson* person;
  int row;
  Peel2(ESperson* p, int r) : person(p), row(r) {}
};

// Conditions a loop breaker on each of its states in turn.
class Peelloop : public Peel2 {
 public:
  Peelloop(ESperson* p, int r) : Peel2(p, r) {}
  void perform(uint32_t v) override;
  void write(std::ostream& os) const override;
};

class Peelmarriage : public Peel2 {
 public:
  ESmarriage* marriage;
  bool xlinked;
  // The row each member is read from (husband, wife, then the children),
  // fixed when the rows are allocated; the target's entry is its previous row.
  std::vector<const double*> in;
  // Per member: which row to read; -1 the final row, -2 the indicator row,
  // k >= 0 row k.
  std::vector<int> source;
  Peelmarriage(ESperson* p, int r, ESmarriage* m, bool xl) : Peel2(p, r), marriage(m), xlinked(xl) {}
  // Child state for vector v and parental states f, m.
  int childstate(const ESperson* child, uint32_t v, int f, int m) const;
  void bindrows();
};

class Peel2child : public Peelmarriage {
 public:
  using Peelmarriage::Peelmarriage;
  void perform(uint32_t v) override;
  void write(std::ostream& os) const override;
};

class Peel2parent : public Peelmarriage {
 public:
  using Peelmarriage::Peelmarriage;
  void perform(uint32_t v) override;
  void write(std::ostream& os) const override;
};

// Adds the product of the component totals into out[v].
class Peeldone : public Peelaction {
 public:
  ESperson* person = nullptr;     // the last target
  std::vector<ESperson*> ends;    // the last target of every connected component
  double* out = nullptr;
  void perform(uint32_t v) override;
  void write(std::ostream& os) const override;
};

class ESgraph {
 public:
  std::vector<std::unique_ptr<ESperson>> persons;      // first, last, ..., second
  std::vector<std::unique_ptr<ESmarriage>> marriages;  // the newest first
  std::vector<std::unique_ptr<Peelaction>> chain;      // chain[0] is the head
  Peelaction* firstpeel = nullptr;
  Peelaction* lastpeel = nullptr;
  Trait* trait;
  Family* family;
  uint32_t numiv;
  uint32_t removedmask = 0;

  // Builds and trims the graph; a null trait stops the run.
  ESgraph(Family& fam, Trait* trait);
  ESgraph(const ESgraph&) = delete;
  ESgraph& operator=(const ESgraph&) = delete;

  // out: numiv zeros on entry; the likelihood of the phenotypes given each
  // vector on return (1.0 everywhere for a graph without marriages).
  void peel(double* out);

  void trimuninformative();
  void createpeelorder();
  void initializeprob();

 private:
  ESperson* find(Person* p) const;
  void addparentalmarriage(ESperson* child);
  void removeperson(ESperson* p);
  void removemarriage(ESmarriage* m);
  void append(Peelaction* a);
  void queueripe(std::vector<ESmarriage*>& ripe, bool& allpeeled);
};

#endif
